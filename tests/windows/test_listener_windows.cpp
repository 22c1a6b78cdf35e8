/*
 * Tests the window that lists the listeners, and the forms it opens, by playing the user inside
 * their modal loops. A step queued with whenShown runs once the window is up, and nested steps
 * answer the boxes that a click opens. The window works on the fixture's manager, so tests change
 * a listener through the window and read it from the manager, or the other way round. Drawing is
 * checked by grabbing the list and looking for state colours at fixed places. Several tests also
 * follow changes to disk, to a busy port or to a local web service.
 */
#include "server/windows/ListnerManagerWin.h"
#include "server/windows/AskQuestion.h"
#include "server/windows/ListenerEditForms.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/SelectListenerWin.h"
#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListnerSystemObj.h"
#include "server/listeners/PnListenerAudioObj.h"
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerUDPServerObj.h"
#include "server/listeners/PnListenerWeatherApiObj.h"
#include "common/Json.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "support/EventLoop.h"
#include "support/HttpFixtureServer.h"
#include "support/TempDir.h"
#include "ModalHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <functional>

using pntest::click;
using pntest::whenShown;

namespace {

// The manager owns the listeners and lives until the test body has ended, so raw pointers taken
// from it in a test stay good while the listener isn't removed.
class ListenerWindowsTest : public ::testing::Test {
protected:
    // The kinds are registered once for the suite, before any manager has to turn a class name
    // into a listener.
    static void SetUpTestSuite() { registerListenerKinds(); }
    void SetUp() override { PnLog().setFileName(logDir.file(QStringLiteral("log.txt"))); }
    void TearDown() override { PnLog().setFileName(QString()); }

    // A manager holding one listener of each class name, in order.
    void load(const QStringList &classNames)
    {
        // Builds the text of a settings file by hand. For two system listeners it reads
        // {"listeners":[{"TPnListenerSystem":{"name":"L0"}},{"TPnListenerSystem":{"name":"L1"}}]},
        // so the names tell the original positions even after a removal.
        QString text = QStringLiteral("{\"listeners\":[");
        for (int i = 0; i < classNames.size(); ++i)
            text += (i ? QStringLiteral(",") : QString()) + QStringLiteral("{\"") + classNames[i]
                + QStringLiteral("\":{\"name\":\"L") + QString::number(i) + QStringLiteral("\"}}");
        manager.LoadFromText(text + QStringLiteral("]}"));
        ASSERT_EQ(manager.Count(), classNames.size());
    }

    static QStringList rowNames(const TListnerEditForm &w)
    {
        QStringList names;
        for (int i = 0; i < w.ListBoxListners->count(); ++i)
            names << w.ListBoxListners->item(i)->text();
        return names;
    }

    // Selects the row with the mouse and takes the popup's item (Start or
    // Stop) the way the user does.
    static void startOrStopFromThePopup(TListnerEditForm &w, int rowIndex)
    {
        QListWidget *list = w.ListBoxListners;
        const QPoint row = list->visualItemRect(list->item(rowIndex)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        // The event is sent straight to the viewport, with the position both inside it and on the
        // screen, because a simulated right click alone doesn't bring a context menu event.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, row, list->viewport()->mapToGlobal(row));
        QApplication::sendEvent(list->viewport(), &menu);
        // The menu has to open without blocking: sendEvent returns while it's up, and the click on
        // its item follows from here.
        ASSERT_TRUE(pntest::waitUntil([&] { return w.PopupMenuControl->isVisible(); }));
        QTest::mouseClick(w.PopupMenuControl, Qt::LeftButton, {}, w.PopupMenuControl->actionGeometry(w.Stop1).center());
    }

    pntest::TempDir logDir;
    TPnListenerManager manager;
};

quint16 freeTcpPort()
{
    // Port 0 lets the system choose a free port. The probe closes when the function returns, so
    // the listener under test can then take that port.
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// The state column's text at a row offset (10, 30, 48) of the first row.
QRect stateColumn(const QImage &img, int y)
{
    // Sixteen pixels high keeps the lines apart: the one at 30 covers 30 to 45 and doesn't touch
    // the text at 48.
    return QRect(img.width() - 150, y, 80, 16);
}

// Where the reason of a failure goes: after the description, on its line.
QRect reasonLine(const QImage &img)
{
    // Ends at width - 165, short of the state column that begins at width - 150, so red found here
    // can't come from a state text. Its rows 34 to 59 lie inside the first row, which is 70 high.
    return QRect(6, 34, img.width() - 170, 26);
}

// Tells whether at least one pixel of the rectangle satisfies the test. One is enough, since the
// edges of drawn letters blend into the background.
bool colouredIn(const QImage &img, const QRect &r, const std::function<bool(const QColor &)> &is)
{
    // QRect's bottom and right are the last pixels inside it, hence the <=. Places outside the
    // image are skipped.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && is(img.pixelColor(x, y)))
                return true;
    return false;
}

// The state colours of a plain row and of a selected one.
bool redIn(const QImage &img, const QRect &r)
{
    // Takes in both reds: FF6B6B is 255 with 148 more than green and blue, B00000 is 176 with 176
    // more. The list colour 1F2830 and the selection colour CFDDEA have less red than green, so a
    // background doesn't count.
    return colouredIn(img, r, [](const QColor &c) { return c.red() > 150 && c.red() - c.green() > 100 && c.red() - c.blue() > 100; });
}

bool greenIn(const QImage &img, const QRect &r)
{
    // Takes in both greens: 00FF40 has green 255 and blue 64, 00661C has green 102 and blue 28, a
    // lead of 74. The low limit on red keeps out the light selection colour, whose red is 207.
    return colouredIn(img, r, [](const QColor &c) { return c.green() > 90 && c.red() < 60 && c.green() - c.blue() > 50; });
}

// Calls the function that picks the texts without a window, so words, colours and offsets can be
// compared exactly. Enabled chooses the text at 10. The one at 30 tells whether the listener runs
// and is left out for a disabled listener, and an error adds ERROR at 48 in either case.
TEST(ListenerRowTexts, StateTextsFollowEnabledNotRunning)
{
    const QColor green(0x00, 0xFF, 0x40), red(0xFF, 0x6B, 0x6B);
    const QColor darkGreen(0x00, 0x66, 0x1C), darkRed(0xB0, 0x00, 0x00);
    struct Case {
        // The four flags come in the order of the function's parameters; texts is the expected
        // list from top to bottom.
        bool enabled, running, error, selected;
        QList<TListenerRowText> texts;
    } cases[] = {
        {false, false, false, false, {{QStringLiteral("Disabled"), red, 10}}},
        // Started by hand while disabled: still "Disabled" alone …
        {false, true, false, false, {{QStringLiteral("Disabled"), red, 10}}},
        // … unless that start (or a later request) failed.
        {false, false, true, false, {{QStringLiteral("Disabled"), red, 10}, {QStringLiteral("ERROR"), red, 48}}},
        {true, true, false, false, {{QStringLiteral("Enabled"), green, 10}, {QStringLiteral("Online"), green, 30}}},
        {true, false, false, false, {{QStringLiteral("Enabled"), green, 10}, {QStringLiteral("Offline"), red, 30}}},
        {true, false, true, false,
         {{QStringLiteral("Enabled"), green, 10}, {QStringLiteral("Offline"), red, 30}, {QStringLiteral("ERROR"), red, 48}}},
        // A selected row is light: the same texts in darker colours.
        {true, false, true, true,
         {{QStringLiteral("Enabled"), darkGreen, 10}, {QStringLiteral("Offline"), darkRed, 30},
          {QStringLiteral("ERROR"), darkRed, 48}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listenerStateTexts(c.enabled, c.running, c.error, c.selected), c.texts)
            << c.enabled << c.running << c.error << c.selected;
}

// Both listeners are disabled, as load leaves them, so the first row has to show a red text
// without anything being started.
TEST_F(ListenerWindowsTest, RowsAreDrawnWithTheirBackgroundsAndStateColours)
{
    load({QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerSystem")});
    TListnerEditForm w;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        shown->ListBoxListners->setCurrentRow(1);
        // grab draws the viewport into a pixmap at once, with no need to wait for a paint event.
        const QImage img = shown->ListBoxListners->viewport()->grab().toImage();
        EXPECT_EQ(img.pixelColor(3, 3), QColor(0x1F, 0x28, 0x30));      // first row: list colour
        // A row is 70 pixels high, so y = 73 is three pixels into the second one.
        EXPECT_EQ(img.pixelColor(3, 70 + 3), QColor(0xCF, 0xDD, 0xEA)); // second row selected
        // "Disabled" is written in red near the right edge.
        EXPECT_TRUE(redIn(img, QRect(img.width() - 150, 10, 80, 20)));
        click(shown->lab_close);
    });
    // This window's Execute gives true after Close. An edit form gives false there, because for it
    // Close means that nothing was saved.
    EXPECT_TRUE(w.Execute(&manager));
}

TEST_F(ListenerWindowsTest, RemoveTheSecondOfThreeAfterYesAndNothingAfterNo)
{
    load({QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerSystem")});
    TListnerEditForm w;
    QString question;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        shown->ListBoxListners->setCurrentRow(1);
        // The question box blocks inside the click on Remove, so its answer is queued first.
        whenShown<TQuestionForm>([&](TQuestionForm *box) {
            question = box->windowTitle() + QStringLiteral("|") + box->lab_message->text();
            pntest::clickButtonText(box, QStringLiteral("No"));
        });
        click(shown->lab_remove);
        // No leaves the list as it was, in the same order.
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2")}));

        // The row is chosen again before the second try, so the test doesn't depend on what the
        // refused removal did to the selection.
        shown->ListBoxListners->setCurrentRow(1);
        whenShown<TQuestionForm>([](TQuestionForm *box) { pntest::clickButtonText(box, QStringLiteral("Yes")); });
        click(shown->lab_remove);
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("L0"), QStringLiteral("L2")}));

        // With no row selected, Remove asks nothing and removes nothing.
        shown->ListBoxListners->clearSelection();
        click(shown->lab_remove);
        EXPECT_EQ(manager.Count(), 2);
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    // Caption and message are compared word for word, with the name of the selected listener at
    // the end.
    EXPECT_EQ(question, QStringLiteral("Listener|Remove listenere? L1"));
    // The manager has closed the gap: what was the third listener is now at index 1.
    EXPECT_EQ(manager.Items(1)->Name(), QStringLiteral("L2"));
}

// Opens the dialog three times: OK without a choice, Cancel with a choice, and OK with a choice.
// The last one alone adds a listener.
TEST_F(ListenerWindowsTest, AddOffersTheEightKindsAndAddsNothingWithoutAChoice)
{
    TListnerEditForm w;
    QStringList offered;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        whenShown<TSelectListenerForm>([&](TSelectListenerForm *add) {
            for (int i = 0; i < add->cb_Listeners->count(); ++i)
                offered << add->cb_Listeners->itemText(i);
            // Nothing is chosen beforehand, so pressing OK straight away can't add the first kind
            // by accident.
            EXPECT_EQ(add->cb_Listeners->currentIndex(), -1);
            add->btn_ok->click();
        });
        click(shown->lab_add);
        EXPECT_EQ(manager.Count(), 0);

        whenShown<TSelectListenerForm>([](TSelectListenerForm *add) {
            add->cb_Listeners->setCurrentIndex(0);
            add->btn_cancel->click();
        });
        click(shown->lab_add);
        EXPECT_EQ(manager.Count(), 0);

        whenShown<TSelectListenerForm>([](TSelectListenerForm *add) {
            add->cb_Listeners->setCurrentIndex(0);
            add->btn_ok->click();
        });
        click(shown->lab_add);
        ASSERT_EQ(shown->ListBoxListners->count(), 1);
        EXPECT_EQ(shown->ListBoxListners->item(0)->text(), QStringLiteral("System"));
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    // The order matters as well as the names, since the choice is made by index. The UDP server,
    // which can be loaded from a file, isn't offered here.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("System"), QStringLiteral("Audio"),
                                    QStringLiteral("Open Hardware Monitor"), QStringLiteral("TCP Server"),
                                    QStringLiteral("RSS"), QStringLiteral("OpenWeatherApi"), QStringLiteral("Gallery"),
                                    QStringLiteral("Database")}));
    ASSERT_EQ(manager.Count(), 1);
    // A new listener starts out disabled and stopped, so adding one opens no port and sends no
    // request.
    EXPECT_FALSE(manager.Items(0)->Enabled());
    EXPECT_FALSE(manager.Items(0)->Running());
}

// Enabled stays false throughout, yet Start and Stop work: the popup acts on the listener's
// running state alone. The handlers are called directly, without opening the menu.
TEST_F(ListenerWindowsTest, PopupStartsAndStopsWhateverEnabledSays)
{
    load({QStringLiteral("TPnListenerSystem")});
    auto l = manager.Items(0);
    ASSERT_FALSE(l->Enabled());
    TListnerEditForm w;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        // With no row selected the item does nothing.
        shown->Stop1Click();
        EXPECT_FALSE(l->Running());

        shown->ListBoxListners->setCurrentRow(0);
        // One menu item serves for both actions. This handler sets its text from the running
        // state, and has to be called again after each change before the text is read.
        shown->PopupMenuControlPopup();
        EXPECT_EQ(shown->Stop1->text(), QStringLiteral("Start"));
        shown->Stop1Click();
        EXPECT_TRUE(l->Running());
        shown->PopupMenuControlPopup();
        EXPECT_EQ(shown->Stop1->text(), QStringLiteral("Stop"));
        shown->Stop1Click();
        EXPECT_FALSE(l->Running());
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
}

// A listener's state changes by itself (its sound server goes, a source
// fails): the rows are drawn again without any input, so it shows.
TEST_F(ListenerWindowsTest, RowsAreDrawnAgainWithoutInputToShowAStateThatChangedByItself)
{
    load({QStringLiteral("TPnListenerSystem")});
    auto l = manager.Items(0);
    l->setEnabled(true);
    l->Start();
    ASSERT_TRUE(l->Running());
    // Counts the paint events of the widget it watches. Returning false passes each event on, so
    // the list is still drawn as usual.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    TListnerEditForm w;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        shown->ListBoxListners->viewport()->installEventFilter(&counter);
        // The paint from opening the window has to be over first, or it would be taken for the one
        // that follows the change.
        EXPECT_TRUE(pntest::waitUntil([&] { return counter.paints > 0; }, 3000)); // the first paint
        // Stopped behind the window's back: no click and no key press tells the list about it. The
        // waiting below merely runs the event loop, so the next paint comes without help from the
        // test.
        l->Stop();
        const int before = counter.paints;
        EXPECT_TRUE(pntest::waitUntil([&] { return counter.paints > before; }, 5000));
        shown->ListBoxListners->viewport()->removeEventFilter(&counter);
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
}

// Each change made in the window is on disk at once, written as the
// server's end writes it: a window left open loses nothing to a crash.
TEST_F(ListenerWindowsTest, EveryChangeIsWrittenToListenersCfgAtOnce)
{
    // The key file for secrets goes to the temporary folder as well, and the user's own
    // configuration stays out of the test.
    qputenv("XDG_CONFIG_HOME", logDir.path().toUtf8());
    const QString path = logDir.file(QStringLiteral("listeners.cfg"));
    manager.LoadFromFile(path); // missing: the first change makes it
    const quint16 port = freeTcpPort();
    // The listeners the file holds now, each as {class name: settings}.
    const auto onDisk = [&]() -> pn::Json {
        // Read anew at every call, so the checks see what's on disk and not what the manager
        // holds. A missing or unreadable file gives an empty value instead of ending the test.
        auto bytes = pn::readFileBytes(path);
        if (!bytes.ok())
            return pn::Json();
        EXPECT_TRUE(bytes.value().startsWith("\xEF\xBB\xBF"));
        // The first three bytes are the UTF-8 byte order mark, which is checked above and cut off
        // before parsing.
        auto saved = pn::parseJson(bytes.value().mid(3));
        return saved.ok() ? saved.value()["listeners"] : pn::Json();
    };
    const char *tcp = "TPnListenerTCPServer";
    TListnerEditForm w;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        QListWidget *list = shown->ListBoxListners;
        whenShown<TSelectListenerForm>([](TSelectListenerForm *add) {
            // The box starts with no choice, index -1, so four presses of Down lead to 0, 1, 2 and
            // then 3.
            for (int i = 0; i < 4; ++i) // "TCP Server", the fourth kind
                QTest::keyClick(add->cb_Listeners, Qt::Key_Down);
            click(add->btn_ok);
        });
        click(shown->lab_add);
        ASSERT_EQ(onDisk().size(), 1u);
        EXPECT_TRUE(onDisk()[0].contains(tcp));
        // The new listener is on disk while the window is still open and before its settings have
        // been edited.
        EXPECT_EQ(onDisk()[0][tcp]["enabled"], false);

        // A form's Save.
        const QPoint row = list->visualItemRect(list->item(0)).center();
        whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *form) {
            // The click goes to the left end of the check box, onto the mark itself, since the
            // widget can be wider than its text.
            QTest::mouseClick(form->cb_enabled, Qt::LeftButton, {}, QPoint(8, form->cb_enabled->height() / 2));
            form->findChild<QLineEdit *>(QStringLiteral("e_port"))->setText(QString::number(port));
            click(form->btn_save);
        });
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        // The double click opens the form and doesn't return until its Save has closed it, so the
        // file can be read right after.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        EXPECT_EQ(onDisk()[0][tcp]["enabled"], true);
        EXPECT_EQ(onDisk()[0][tcp]["port"], port);
        EXPECT_EQ(onDisk()[0][tcp]["prefix"], "tcp");

        // Start and Stop from the popup: the start's prefix is recorded.
        startOrStopFromThePopup(*shown, 0);
        EXPECT_TRUE(manager.Items(0)->Running());
        // Starting turns the prefix "tcp" into "tcp.". That change is made by no form, so the
        // popup has to save on its own account.
        EXPECT_EQ(onDisk()[0][tcp]["prefix"], "tcp.");
        // The stop may leave the settings as they were, and then the old file would look right
        // even if nothing was written. With the file gone, finding it again proves that Stop saves
        // too.
        ASSERT_TRUE(QFile::remove(path));
        startOrStopFromThePopup(*shown, 0);
        EXPECT_FALSE(manager.Items(0)->Running());
        EXPECT_EQ(onDisk().size(), 1u);

        // Remove.
        whenShown<TQuestionForm>([](TQuestionForm *box) { pntest::clickButtonText(box, QStringLiteral("Yes")); });
        click(shown->lab_remove);
        // An unreadable file would count as size 0 as well. Being an array shows that an empty
        // list was really written.
        EXPECT_TRUE(onDisk().is_array());
        EXPECT_EQ(onDisk().size(), 0u);
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    // Byte for byte what the server's end writes.
    EXPECT_EQ(pn::readFileBytes(path).value(), QByteArray("\xEF\xBB\xBF") + manager.SaveToBytes());
}

// Start on a port another program holds: a box over the window tells why,
// and the row shows ERROR with the reason until a start succeeds.
TEST_F(ListenerWindowsTest, AStartThatFailsIsToldInABoxAndTheRowShowsError)
{
    // Keeps the port busy for the first start and has to stay open until the failure has been
    // checked.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    const QString port = QString::number(squatter.serverPort());
    // Enabled is set because the row of a disabled listener leaves out its Online or Offline text.
    // Loading doesn't start the listener yet.
    manager.LoadFromText(QStringLiteral(R"({"listeners":[{"TPnListenerTCPServer":{"name":"Remote","enabled":true,"port":)")
                         + port + QStringLiteral("}}]}"));
    auto l = manager.Items(0);
    TListnerEditForm w;
    QString told;
    QWidget *boxOwner = nullptr;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        whenShown<QMessageBox>([&](QMessageBox *box) {
            told = box->text();
            // The owner is read before the box is accepted. It must be the listener window, so
            // that the box stays above it.
            boxOwner = box->parentWidget();
            box->accept();
        });
        startOrStopFromThePopup(*shown, 0);
        // The click on the menu may return before the box has been answered, so the test waits
        // until its text is there.
        EXPECT_TRUE(pntest::waitUntil([&] { return !told.isEmpty(); }));
        EXPECT_TRUE(l->Error());
        EXPECT_FALSE(l->Running());
        QImage row = shown->ListBoxListners->viewport()->grab().toImage();
        EXPECT_TRUE(redIn(row, stateColumn(row, 48))) << "no ERROR on the row";
        EXPECT_TRUE(redIn(row, reasonLine(row))) << "no reason on the row";

        // The port given up, the next start goes, and the mark with it.
        squatter.close();
        told.clear();
        startOrStopFromThePopup(*shown, 0);
        EXPECT_TRUE(l->Running());
        EXPECT_FALSE(l->Error());
        // The image is a still picture, so it has to be taken again after the start to show the
        // new state.
        row = shown->ListBoxListners->viewport()->grab().toImage();
        EXPECT_FALSE(redIn(row, stateColumn(row, 48)));
        EXPECT_FALSE(redIn(row, reasonLine(row)));
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    // The second start succeeded and holds the port until it's stopped here.
    l->Stop();
    EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    EXPECT_EQ(boxOwner, &w);
    // A start that succeeds clears the reason along with the error mark.
    EXPECT_TRUE(l->ErrorText().isEmpty());
}

// A weather service that refuses and then answers: the row follows the
// latest request, showing the refusal and then the listener running again.
TEST_F(ListenerWindowsTest, AWeatherServiceThatFailsAndThenAnswersIsFollowedByItsRow)
{
    // The configuration folder has to be set before the settings are loaded, since they contain a
    // key that the listener may need to seal.
    qputenv("XDG_CONFIG_HOME", logDir.path().toUtf8());
    pntest::HttpFixtureServer service;
    service.route("/data/2.5/forecast", {401, R"({"cod":401,"message":"Invalid API key."})"});
    // The address points at the fixture server, so no request leaves the machine.
    manager.LoadFromText(QStringLiteral(R"({"listeners":[{"TPnListenerWeatherApi":{"name":"Weather","enabled":true,"url":")")
                         + service.base() + QStringLiteral(R"(","key":"s3cr3t"}}]})"));
    auto *weather = dynamic_cast<TPnListenerWeatherApi *>(manager.Items(0).get());
    ASSERT_TRUE(weather);
    TListnerEditForm w;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        const auto row = [&] { return shown->ListBoxListners->viewport()->grab().toImage(); };
        startOrStopFromThePopup(*shown, 0);
        // The answer comes over the network, after the click has returned, so the refusal has to
        // be waited for.
        ASSERT_TRUE(pntest::waitUntil([&] { return weather->Error(); }));
        // Running follows the last request: it's false after a refusal even though the user did
        // start the listener.
        EXPECT_FALSE(weather->Running());
        EXPECT_TRUE(weather->ErrorText().contains(QStringLiteral("the server answered HTTP 401")));
        EXPECT_TRUE(weather->ErrorText().contains(QStringLiteral("Invalid API key.")));
        // The reason is drawn on the row, so it mustn't carry the key that was part of the
        // request.
        EXPECT_FALSE(weather->ErrorText().contains(QStringLiteral("s3cr3t")));
        QImage img = row();
        EXPECT_TRUE(redIn(img, stateColumn(img, 30))) << "not Offline";
        EXPECT_TRUE(redIn(img, stateColumn(img, 48))) << "no ERROR";
        EXPECT_TRUE(redIn(img, reasonLine(img))) << "no reason";

        // The next tick of its timer finds the service answering.
        service.route("/data/2.5/forecast", {200, R"({"cod":"200","list":[]})"});
        // Asks at once instead of waiting for the timer. The listener wasn't started again, so one
        // good answer has to be enough to bring it back.
        weather->UpdateForecast();
        ASSERT_TRUE(pntest::waitUntil([&] { return weather->Running(); }));
        EXPECT_FALSE(weather->Error());
        img = row();
        EXPECT_TRUE(greenIn(img, stateColumn(img, 30))) << "not Online";
        EXPECT_FALSE(redIn(img, stateColumn(img, 48)));
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    // The listener belongs to the fixture and outlives the local server, so it's stopped before
    // the server goes.
    weather->Stop();
}

TEST_F(ListenerWindowsTest, DoubleClickOpensTheKindsFormAndSavedNameShows)
{
    load({QStringLiteral("TPnListenerSystem")});
    TListnerEditForm w;
    QString caption;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        shown->ListBoxListners->setCurrentRow(0);
        whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *form) {
            caption = form->windowTitle();
            form->e_name->setText(QStringLiteral("Renamed"));
            click(form->btn_save);
        });
        // The handler opens the form and comes back after its Save, so the new name can be checked
        // on the next line.
        shown->ListBoxListnersDblClick();
        EXPECT_EQ(shown->RowListener(0)->Name(), QStringLiteral("Renamed"));
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    EXPECT_EQ(caption, QStringLiteral("System Listener"));
    // Looks for the name in the text that would go to disk, written there with a space after the
    // colon.
    EXPECT_TRUE(manager.SaveToBytes().contains("\"name\": \"Renamed\""));
}

// Every kind's form: Save writes the common fields back, Close writes nothing.
TEST_F(ListenerWindowsTest, EveryKindsFormSavesAndCloses)
{
    const QStringList kinds = {QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerAudio"),
                               QStringLiteral("TPnListenerTCPServer"), QStringLiteral("TPnListenerUDPServer")};
    // Goes with kinds by position: the caption at an index belongs to the kind at that index.
    const QStringList captions = {QStringLiteral("System Listener"), QStringLiteral("Audio Settings"),
                                  QStringLiteral("TCP Server Settings"), QStringLiteral("UDP Server")};
    load(kinds);
    for (int i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].toStdString());
        auto l = manager.Items(i);
        auto form = createListenerEditForm(kinds[i], nullptr);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), captions[i]);

        whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *f) {
            // The name must have been read from the listener when the form opened; load named them
            // L0 to L3.
            EXPECT_EQ(f->e_name->text().left(1), QStringLiteral("L"));
            f->e_name->setText(QStringLiteral("Not kept"));
            f->cb_enabled->setChecked(true);
            click(f->lab_close);
        });
        // The same form object is run twice. Close comes first, so the values typed in that round
        // must have left no trace in the listener before Save is tried.
        EXPECT_FALSE(form->Execute(*l));
        EXPECT_EQ(l->Name(), QStringLiteral("L") + QString::number(i));
        EXPECT_FALSE(l->Enabled());

        whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *f) {
            f->e_name->setText(QStringLiteral("Kept"));
            f->e_description->setText(QStringLiteral("About"));
            f->cb_enabled->setChecked(true);
            click(f->btn_save);
        });
        EXPECT_TRUE(form->Execute(*l));
        EXPECT_EQ(l->Name(), QStringLiteral("Kept"));
        EXPECT_EQ(l->Description(), QStringLiteral("About"));
        EXPECT_TRUE(l->Enabled());
        EXPECT_FALSE(l->Running()); // saving never starts a listener
    }
}

// The two permissions start with opposite values and both are turned round. Boxes that were mixed
// up, or one that wasn't written, would show in the result.
TEST_F(ListenerWindowsTest, SystemFormWritesItsTwoPermissions)
{
    load({QStringLiteral("TPnListenerSystem")});
    auto *sys = dynamic_cast<TPnListenerSystem *>(manager.Items(0).get());
    ASSERT_TRUE(sys);
    sys->setAllowWebLink(true);
    auto form = createListenerEditForm(QStringLiteral("TPnListenerSystem"), nullptr);
    whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *f) {
        auto *exec = f->findChild<QCheckBox *>(QStringLiteral("cb_allow_exec"));
        auto *web = f->findChild<QCheckBox *>(QStringLiteral("cb_web_link"));
        EXPECT_EQ(exec->text(), QStringLiteral("Run file"));
        EXPECT_EQ(web->text(), QStringLiteral("Open web link"));
        EXPECT_FALSE(exec->isChecked());
        EXPECT_TRUE(web->isChecked());
        exec->setChecked(true);
        web->setChecked(false);
        click(f->btn_save);
    });
    ASSERT_TRUE(form->Execute(*sys));
    EXPECT_TRUE(sys->AllowExec());
    EXPECT_FALSE(sys->AllowWebLink());
}

// A port that doesn't convert refuses the whole Save: nothing is written,
// the form stays open, and a corrected port then saves every field.
TEST_F(ListenerWindowsTest, PortFormsValidateEveryFieldBeforeWritingAny)
{
    qputenv("XDG_CONFIG_HOME", logDir.path().toUtf8());
    load({QStringLiteral("TPnListenerTCPServer"), QStringLiteral("TPnListenerUDPServer")});
    for (int i = 0; i < 2; ++i) {
        auto l = manager.Items(i);
        SCOPED_TRACE(l->ClassName().toStdString());
        auto form = createListenerEditForm(l->ClassName(), nullptr);
        QStringList errors;
        // Replaces the message shown on a refusal, which could otherwise wait for an answer inside
        // the click on Save.
        form->OnSaveError = [&](const QString &m) { errors << m; };
        bool stayedOpen = false;
        whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *f) {
            auto *port = f->findChild<QLineEdit *>(QStringLiteral("e_port"));
            // The ports a listener has when its settings name none: 2026 for TCP and 0 for UDP.
            EXPECT_EQ(port->text(), i == 0 ? QStringLiteral("2026") : QStringLiteral("0"));
            f->e_name->setText(QStringLiteral("Changed"));
            f->cb_enabled->setChecked(true);
            port->setText(QString());
            click(f->btn_save);
            // Noted now, because the second Save closes the form and its visibility would say
            // nothing afterwards.
            stayedOpen = f->isVisible();
            port->setText(QStringLiteral("4000"));
            // The name and the check mark aren't entered again: the refused Save has to leave them
            // in the form, and this one writes them together with the port.
            click(f->btn_save);
        });
        EXPECT_TRUE(form->Execute(*l));
        EXPECT_TRUE(stayedOpen);
        // One error in all, from the empty port; the corrected Save adds none.
        EXPECT_EQ(errors, QStringList{QStringLiteral("'' is not a valid integer value")});
        EXPECT_EQ(l->Name(), QStringLiteral("Changed"));
        EXPECT_TRUE(l->Enabled());
    }
    EXPECT_EQ(dynamic_cast<TPnListenerTCPServer *>(manager.Items(0).get())->Port(), 4000);
    EXPECT_EQ(dynamic_cast<TPnListenerUDPServer *>(manager.Items(1).get())->Port(), 4000);

    // Refused before anything is written: the listener keeps every field.
    auto *tcp = dynamic_cast<TPnListenerTCPServer *>(manager.Items(0).get());
    auto form = createListenerEditForm(tcp->ClassName(), nullptr);
    form->OnSaveError = [](const QString &) {};
    whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *f) {
        f->e_name->setText(QStringLiteral("Lost"));
        // Digits alone aren't enough: 99999999999 is far above 2147483647, the largest value of a
        // 32-bit int, so it's refused like a text that is no number.
        f->findChild<QLineEdit *>(QStringLiteral("e_port"))->setText(QStringLiteral("99999999999"));
        click(f->btn_save);
        // The form is still open after the refusal, and closing it gives the false that's expected
        // below.
        click(f->lab_close);
    });
    EXPECT_FALSE(form->Execute(*tcp));
    EXPECT_EQ(tcp->Name(), QStringLiteral("Changed"));
    EXPECT_EQ(tcp->Port(), 4000);
}

// Masking concerns the display alone: text() still gives the real key, so the form can fill the
// box and read it back. The key and the prefix are both changed to show that one Save writes the
// two.
TEST_F(ListenerWindowsTest, TcpFormMasksTheKeyAndWritesKeyAndPrefix)
{
    qputenv("XDG_CONFIG_HOME", logDir.path().toUtf8());
    load({QStringLiteral("TPnListenerTCPServer")});
    auto *tcp = dynamic_cast<TPnListenerTCPServer *>(manager.Items(0).get());
    tcp->setKey(QStringLiteral("old"));
    auto form = createListenerEditForm(tcp->ClassName(), nullptr);
    whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *f) {
        auto *key = f->findChild<QLineEdit *>(QStringLiteral("e_key"));
        EXPECT_EQ(key->echoMode(), QLineEdit::Password);
        EXPECT_EQ(key->text(), QStringLiteral("old"));
        // The listener hasn't been started, so the prefix has no dot at its end yet.
        EXPECT_EQ(f->findChild<QLineEdit *>(QStringLiteral("e_prefix"))->text(), QStringLiteral("tcp"));
        key->setText(QStringLiteral("new key"));
        f->findChild<QLineEdit *>(QStringLiteral("e_prefix"))->setText(QStringLiteral("remote"));
        click(f->btn_save);
    });
    ASSERT_TRUE(form->Execute(*tcp));
    EXPECT_EQ(tcp->Key(), QStringLiteral("new key"));
    EXPECT_EQ(tcp->Prefix(), QStringLiteral("remote"));
}

TEST_F(ListenerWindowsTest, AudioFormKeepsOneFolderALine)
{
    load({QStringLiteral("TPnListenerAudio")});
    auto *audio = dynamic_cast<TPnListenerAudio *>(manager.Items(0).get());
    audio->setFolders({QStringLiteral("/snd/a"), QStringLiteral("/snd/b")});
    auto form = createListenerEditForm(audio->ClassName(), nullptr);
    whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *f) {
        auto *memo = f->findChild<QPlainTextEdit *>(QStringLiteral("MemFolders"));
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("/snd/a\n/snd/b"));
        // An empty line in the middle and a line break at the end. Neither may become a folder, so
        // four pieces of text give two entries.
        memo->setPlainText(QStringLiteral("/snd/c\n\n/snd/d\n"));
        click(f->btn_save);
    });
    ASSERT_TRUE(form->Execute(*audio));
    EXPECT_EQ(audio->Folders(), (QStringList{QStringLiteral("/snd/c"), QStringLiteral("/snd/d")}));
}

} // namespace
