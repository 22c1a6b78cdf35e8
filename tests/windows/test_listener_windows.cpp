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
#include "common/Json.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "ModalHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using pntest::click;
using pntest::whenShown;

namespace {

class ListenerWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerListenerKinds(); }
    void SetUp() override { PnLog().setFileName(logDir.file(QStringLiteral("log.txt"))); }
    void TearDown() override { PnLog().setFileName(QString()); }

    // A manager holding one listener of each class name, in order.
    void load(const QStringList &classNames)
    {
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

    pntest::TempDir logDir;
    TPnListenerManager manager;
};

TEST(ListenerRowTexts, StateTextsFollowEnabledNotRunning)
{
    const QColor green(0x00, 0xFF, 0x40), red(0xFF, 0x6B, 0x6B);
    const QColor darkGreen(0x00, 0x66, 0x1C), darkRed(0xB0, 0x00, 0x00);
    struct Case {
        bool enabled, running, error, selected;
        QList<TListenerRowText> texts;
    } cases[] = {
        {false, false, false, false, {{QStringLiteral("Disabled"), red, 10}}},
        // Started by hand while disabled: still "Disabled" alone.
        {false, true, true, false, {{QStringLiteral("Disabled"), red, 10}}},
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

TEST_F(ListenerWindowsTest, RowsAreDrawnWithTheirBackgroundsAndStateColours)
{
    load({QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerSystem")});
    TListnerEditForm w;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        shown->ListBoxListners->setCurrentRow(1);
        const QImage img = shown->ListBoxListners->viewport()->grab().toImage();
        EXPECT_EQ(img.pixelColor(3, 3), QColor(0x1F, 0x28, 0x30));      // first row: list colour
        EXPECT_EQ(img.pixelColor(3, 70 + 3), QColor(0xCF, 0xDD, 0xEA)); // second row selected
        // "Disabled" is written in red near the right edge.
        bool red = false;
        const int x0 = img.width() - 150;
        for (int y = 10; y < 30 && !red; ++y)
            for (int x = x0; x < x0 + 80 && !red; ++x)
                red = img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).green() < 140
                      && img.pixelColor(x, y).blue() < 140;
        EXPECT_TRUE(red);
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
}

TEST_F(ListenerWindowsTest, RemoveTheSecondOfThreeAfterYesAndNothingAfterNo)
{
    load({QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerSystem")});
    TListnerEditForm w;
    QString question;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        shown->ListBoxListners->setCurrentRow(1);
        whenShown<TQuestionForm>([&](TQuestionForm *box) {
            question = box->windowTitle() + QStringLiteral("|") + box->lab_message->text();
            pntest::clickButtonText(box, QStringLiteral("No"));
        });
        click(shown->lab_remove);
        EXPECT_EQ(rowNames(*shown), (QStringList{QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2")}));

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
    EXPECT_EQ(question, QStringLiteral("Listener|Remove listenere? L1"));
    EXPECT_EQ(manager.Items(1)->Name(), QStringLiteral("L2"));
}

TEST_F(ListenerWindowsTest, AddOffersTheEightKindsAndAddsNothingWithoutAChoice)
{
    TListnerEditForm w;
    QStringList offered;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        whenShown<TSelectListenerForm>([&](TSelectListenerForm *add) {
            for (int i = 0; i < add->cb_Listeners->count(); ++i)
                offered << add->cb_Listeners->itemText(i);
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
    EXPECT_EQ(offered, (QStringList{QStringLiteral("System"), QStringLiteral("Audio"),
                                    QStringLiteral("Open Hardware Monitor"), QStringLiteral("TCP Server"),
                                    QStringLiteral("RSS"), QStringLiteral("OpenWeatherApi"), QStringLiteral("Gallery"),
                                    QStringLiteral("Database")}));
    ASSERT_EQ(manager.Count(), 1);
    EXPECT_FALSE(manager.Items(0)->Enabled());
    EXPECT_FALSE(manager.Items(0)->Running());
}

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
        EXPECT_TRUE(pntest::waitUntil([&] { return counter.paints > 0; }, 3000)); // the first paint
        l->Stop();
        const int before = counter.paints;
        EXPECT_TRUE(pntest::waitUntil([&] { return counter.paints > before; }, 5000));
        shown->ListBoxListners->viewport()->removeEventFilter(&counter);
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
}

// A listener set up in the window is on disk as soon as the window closes,
// not only when the server ends; a window closed without a change writes
// nothing.
TEST_F(ListenerWindowsTest, ClosingAfterAChangeWritesListenersCfg)
{
    const QString path = logDir.file(QStringLiteral("listeners.cfg"));
    manager.LoadFromFile(path); // missing: the file is made by the first save
    TListnerEditForm w;
    bool writtenBeforeClose = true;
    whenShown<TListnerEditForm>([&](TListnerEditForm *shown) {
        whenShown<TSelectListenerForm>([](TSelectListenerForm *add) {
            QTest::keyClick(add->cb_Listeners, Qt::Key_Down); // the first kind, "System"
            click(add->btn_ok);
        });
        click(shown->lab_add);
        ASSERT_EQ(shown->ListBoxListners->count(), 1);
        QListWidget *list = shown->ListBoxListners;
        const QPoint row = list->visualItemRect(list->item(0)).center();
        whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *form) {
            QTest::mouseClick(form->cb_enabled, Qt::LeftButton, {}, QPoint(8, form->cb_enabled->height() / 2));
            click(form->btn_save);
        });
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        writtenBeforeClose = QFile::exists(path);
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    EXPECT_FALSE(writtenBeforeClose);

    auto bytes = pn::readFileBytes(path);
    ASSERT_TRUE(bytes.ok()) << "listeners.cfg was not written at close";
    EXPECT_TRUE(bytes.value().startsWith("\xEF\xBB\xBF"));
    auto saved = pn::parseJson(bytes.value().mid(3));
    ASSERT_TRUE(saved.ok());
    const pn::Json &listeners = saved.value()["listeners"];
    ASSERT_EQ(listeners.size(), 1u);
    ASSERT_TRUE(listeners[0].contains("TPnListenerSystem"));
    EXPECT_EQ(listeners[0]["TPnListenerSystem"]["enabled"], true);

    // Opened and closed with the close box, nothing changed: nothing written.
    ASSERT_TRUE(QFile::remove(path));
    whenShown<TListnerEditForm>([](TListnerEditForm *shown) { QTest::keyClick(shown, Qt::Key_Escape); });
    EXPECT_FALSE(w.Execute(&manager));
    EXPECT_FALSE(QFile::exists(path));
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
        shown->ListBoxListnersDblClick();
        EXPECT_EQ(shown->RowListener(0)->Name(), QStringLiteral("Renamed"));
        click(shown->lab_close);
    });
    EXPECT_TRUE(w.Execute(&manager));
    EXPECT_EQ(caption, QStringLiteral("System Listener"));
    EXPECT_TRUE(manager.SaveToBytes().contains("\"name\": \"Renamed\""));
}

// Every kind's form: Save writes the common fields back, Close writes nothing.
TEST_F(ListenerWindowsTest, EveryKindsFormSavesAndCloses)
{
    const QStringList kinds = {QStringLiteral("TPnListenerSystem"), QStringLiteral("TPnListenerAudio"),
                               QStringLiteral("TPnListenerTCPServer"), QStringLiteral("TPnListenerUDPServer")};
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
            EXPECT_EQ(f->e_name->text().left(1), QStringLiteral("L"));
            f->e_name->setText(QStringLiteral("Not kept"));
            f->cb_enabled->setChecked(true);
            click(f->lab_close);
        });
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
        form->OnSaveError = [&](const QString &m) { errors << m; };
        bool stayedOpen = false;
        whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *f) {
            auto *port = f->findChild<QLineEdit *>(QStringLiteral("e_port"));
            EXPECT_EQ(port->text(), i == 0 ? QStringLiteral("2026") : QStringLiteral("0"));
            f->e_name->setText(QStringLiteral("Changed"));
            f->cb_enabled->setChecked(true);
            port->setText(QString());
            click(f->btn_save);
            stayedOpen = f->isVisible();
            port->setText(QStringLiteral("4000"));
            click(f->btn_save);
        });
        EXPECT_TRUE(form->Execute(*l));
        EXPECT_TRUE(stayedOpen);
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
        f->findChild<QLineEdit *>(QStringLiteral("e_port"))->setText(QStringLiteral("99999999999"));
        click(f->btn_save);
        click(f->lab_close);
    });
    EXPECT_FALSE(form->Execute(*tcp));
    EXPECT_EQ(tcp->Name(), QStringLiteral("Changed"));
    EXPECT_EQ(tcp->Port(), 4000);
}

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
        memo->setPlainText(QStringLiteral("/snd/c\n\n/snd/d\n"));
        click(f->btn_save);
    });
    ASSERT_TRUE(form->Execute(*audio));
    EXPECT_EQ(audio->Folders(), (QStringList{QStringLiteral("/snd/c"), QStringLiteral("/snd/d")}));
}

} // namespace
