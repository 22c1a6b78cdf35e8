// PnServer as a reader sees it, on a 1366 x 768 screen: the tray window and
// every window, dialog, message box and menu it leads to, opened with the
// labels a user clicks, each grabbed and measured.
#include "look/LookSteps.h"
#include "look/ReadableLook.h"
#include "windows/ModalHelper.h"

#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/windows/AskQuestion.h"
#include "server/windows/ListnerManagerWin.h"
#include "server/windows/MainWin.h"
#include "server/windows/MappingForm.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/PnListenerEditForm.h"
#include "server/windows/UiManagerWin.h"

#include "common/LogFile.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using pntest::click;
using pntest::look::checkAndClose;
using pntest::look::contextMenuOn;
using pntest::look::expectReadable;
using pntest::look::later;
using pntest::look::whileOpen;

namespace {


// Every listener kind once, none running.
const char *const kListeners = R"({"version":"1","name":"PN Listeners","listeners":[)"
                               R"({"TPnListenerSystem":{"name":"System","description":"CPU and memory","enabled":false}},)"
                               R"({"TPnListenerAudio":{"name":"Audio","enabled":false}},)"
                               R"({"TPnListenerOpenHW":{"name":"Sensors","enabled":false}},)"
                               R"({"TPnListenerTCPServer":{"name":"TCP","enabled":false}},)"
                               R"({"TPnListenerUDPServer":{"name":"UDP","enabled":false}},)"
                               R"({"TPnListenerRSS":{"name":"News","enabled":false}},)"
                               R"({"TPnListenerWeatherApi":{"name":"Weather","enabled":false}},)"
                               R"({"TPnListenerGallery":{"name":"Gallery","enabled":false}},)"
                               R"({"TPnListenerDatabase":{"name":"Database","enabled":false}}]})";

// Each test gets its own temporary program folder, module and main window, and reaches the other
// windows by clicking the main window's captions. The usual shape is a whileOpen call with one
// callable that opens something and another that receives the opened widget; these calls nest when
// a dialog opens over a window.
class ServerLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the module is built, because the variable applies to the whole process and a
        // lookup made earlier would still find the real configuration folder. The same path goes
        // into autostartConfigHome below.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // mkpath also creates missing parents, so this one call makes both Data and Data/ui.
        QDir(dir.path()).mkpath(QStringLiteral("Data/ui"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
        // The tests address listeners by their position in this text: 0 is System, 2 is Sensors, 3
        // is TCP and 8 is Database. Adding or reordering entries means changing those row numbers
        // and the expected count of 9.
        dir.write(QStringLiteral("Data/listeners.cfg"), kListeners);
        dir.write(QStringLiteral("Data/mapping.cfg"),
                  R"({"0":{"CID":"","INPUT":"3","NAME":"Pad","KEY":"","COMMAND":"volume"}})");
        // One entry is enough for the tests that need a row to select and delete.
        // UiManagerRowsAndWholeDeleteQuestions replaces this file with two longer entries.
        dir.write(QStringLiteral("Data/uimanager.cfg"),
                  R"({"Pump.pnu":{"version":"1.0","name":"Pump","width":"1024","height":"768","hidden":"false",)"
                  R"("filename":"Pump.pnu","author":"Plant crew","url":"","description":"Pumps","icon":""}})");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.programPath = dir.file(QStringLiteral("PnServer"));
        options.autostartConfigHome = config.path();
        // The module calls this factory with itself as the argument. The lambda captures nothing,
        // so it stays valid after SetUp returns.
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        // The options are moved from here, so nothing below may read them again; the window gets
        // its own Options object.
        module = std::make_unique<TAppServerModule>(std::move(options));
        // Runs after the files under Data are written and before the window is built on the
        // module.
        module->DataModuleCreate();
        TMainForm::Options windowOptions;
        windowOptions.programDir = dir.path();
        windowOptions.useTray = false;
        window = std::make_unique<TMainForm>(*module, windowOptions);
        window->show();
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        // The wait matters because the tests click, grab and map screen positions, which needs a
        // window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window was built with a reference to the module, so it has to go first. Swapping the
        // two resets would leave the window with a dangling reference while it is destroyed.
        window.reset();
        module.reset();
    }

    // Members are destroyed in reverse order, so the folders declared first outlive the module and
    // window that were given their paths.
    pntest::TempDir dir, config;
    std::unique_ptr<TAppServerModule> module;
    std::unique_ptr<TMainForm> window;
};

TEST_F(ServerLook, TrayWindowAndItsMenu)
{
    expectReadable(window.get(), QStringLiteral("server-tray-window"));
    // popup() returns at once, unlike exec(), and takes a global position, hence the mapping from
    // the window's own point (20, 20).
    whileOpen("tray menu", [this] { window->PopupMenuTray->popup(window->mapToGlobal(QPoint(20, 20))); },
              checkAndClose(QStringLiteral("server-tray-menu")));
}

TEST_F(ServerLook, SettingsShowsTickedBoxesAndTheLoginCaption)
{
    whileOpen("Settings", [this] { click(window->lab_settings); }, [](QWidget *w) {
        auto *form = qobject_cast<TSettingsForm *>(w);
        // A failed ASSERT returns from this lambda and not from the test, which is also why the
        // step has to return void.
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->cb_autorun->text(), QStringLiteral("Start at login"));
        // "Use system info" is on by default; its tick must look like one:
        // as strong against its box as the caption is against the panel.
        ASSERT_TRUE(form->cb_sys_info->isChecked());
        expectReadable(w, QStringLiteral("server-settings"));
        const QImage shot = w->grab().toImage();
        QStyleOptionButton opt;
        // initFrom copies the box's rectangle, palette and state into the option, so the style can
        // work out the indicator for this very widget.
        opt.initFrom(form->cb_sys_info);
        const QRect box = form->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, form->cb_sys_info);
        // subElementRect answers in the check box's own coordinates, while the shot starts at the
        // window's corner, so the top left is mapped and the size kept.
        const QRect inWindow(form->cb_sys_info->mapTo(w, box.topLeft()), box.size());
        // Two pixels are trimmed from each side so that the box's frame isn't taken for the tick.
        // An indicator of 13 x 13 would be measured over its inner 9 x 9.
        EXPECT_GE(pntest::look::measuredContrast(shot, inWindow.adjusted(2, 2, -2, -2)), pntest::look::kMinimumContrast)
            << "the tick of a ticked box is faint";
        w->close();
    });
}

TEST_F(ServerLook, MappingAndItsDialogs)
{
    whileOpen("Mapping", [this] { click(window->lab_mapping); }, [](QWidget *w) {
        auto *form = qobject_cast<TMappingForm *>(w);
        ASSERT_NE(form, nullptr);
        expectReadable(w, QStringLiteral("server-mapping"));
        // The label buttons are 21-pixel captions.
        for (TPnHoverLabel *l : {form->lab_variable, form->lab_key, form->lab_close, form->lab_add, form->lab_remove})
            EXPECT_EQ(QFontInfo(l->font()).pixelSize(), 21) << l->text().toStdString();
        // The Add/Remove bar is on the screen.
        const QRect screen = w->screen()->availableGeometry();
        // Both sides name the first pixel row below something. A QRect from 0 with height 768 has
        // bottom() 767, so the limit is 768; a label whose last row is 767 has its lower edge
        // mapped to 768 and just passes.
        EXPECT_LE(form->lab_add->mapToGlobal(QPoint(0, form->lab_add->height())).y(), screen.bottom() + 1);
        // The same lab_add label opens a different dialog depending on the page. This one must
        // come before the click on lab_key, after which Add is expected to ask for a new key.
        whileOpen("Variabel", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-mapping-variable")));
        click(form->lab_key);
        whileOpen("New Key", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-mapping-key")));
        // The event goes to the viewport, the child widget in which an item view shows its rows,
        // and the point is in the viewport's coordinates.
        whileOpen("mapping menu", [form] { contextMenuOn(form->MappingListView->viewport(), QPoint(20, 10)); },
                  checkAndClose(QStringLiteral("server-mapping-menu")));
        w->close();
    });
}

TEST_F(ServerLook, UiManagerAndItsDialogs)
{
    whileOpen("UI Manager", [this] { click(window->lab_ui_manager); }, [](QWidget *w) {
        auto *form = qobject_cast<TUiManagerForm *>(w);
        ASSERT_NE(form, nullptr);
        expectReadable(w, QStringLiteral("server-ui-manager"));
        whileOpen("Add UI", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-ui-manager-add")));
        // Stops here when the list is empty, since the delete question below needs a current row.
        ASSERT_GT(form->ListBoxUiInfo->count(), 0);
        form->ListBoxUiInfo->setCurrentRow(0);
        whileOpen("Delete UI", [form] { click(form->lab_delete); }, checkAndClose(QStringLiteral("server-question")));
        whileOpen("UI menu", [form] { contextMenuOn(form->ListBoxUiInfo->viewport(), QPoint(20, 20)); },
                  checkAndClose(QStringLiteral("server-ui-manager-menu")));
        w->close();
    });
}

TEST_F(ServerLook, ListenersManagerAndEveryEditForm)
{
    whileOpen("Listeners", [this] { click(window->lab_listners); }, [](QWidget *w) {
        auto *form = qobject_cast<TListnerEditForm *>(w);
        ASSERT_NE(form, nullptr);
        QListWidget *list = form->ListBoxListners;
        // One row for each entry of kListeners. The fixed row numbers used further down rely on
        // this count and on the order of the file.
        ASSERT_EQ(list->count(), 9);
        expectReadable(w, QStringLiteral("server-listeners"));
        whileOpen("Add Listener", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-add-listener")));
        list->setCurrentRow(0);
        whileOpen("Remove", [form] { click(form->lab_remove); }, checkAndClose(QStringLiteral("server-remove-question")));
        whileOpen("listener menu",
                  [list] { contextMenuOn(list->viewport(), list->visualItemRect(list->item(0)).center()); },
                  checkAndClose(QStringLiteral("server-listener-menu")));
        for (int row = 0; row < list->count(); ++row) {
            const QString name = form->RowListener(row)->Name();
            SCOPED_TRACE(name.toStdString());
            // Scrolling comes before the rectangle is read: visualItemRect depends on the scroll
            // position, and a click at a point outside the viewport would miss the row.
            list->scrollToItem(list->item(row));
            const QPoint at = list->visualItemRect(list->item(row)).center();
            // The point is captured by value and used for both clicks, so the plain click and the
            // double click that opens the form land on the same row.
            whileOpen("edit form", [list, at] {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            }, checkAndClose(QStringLiteral("server-listener-") + name));
        }
        // A refused Save explains itself in a message box over the form.
        const int tcp = 3;
        list->scrollToItem(list->item(tcp));
        const QPoint at = list->visualItemRect(list->item(tcp)).center();
        // This call gets a list of three steps: the first fills in the edit form, the second
        // handles the message box that the refused Save brings up, and the third closes the form
        // left underneath.
        whileOpen("TCP form", [list, at] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }, {[](QWidget *edit) {
                auto *port = edit->findChild<QLineEdit *>(QStringLiteral("e_port"));
                ASSERT_NE(port, nullptr);
                // Far above 65535, the highest TCP port, and also too large for a 32-bit integer,
                // so the value can't be accepted as a port.
                port->setText(QStringLiteral("99999999999"));
                auto *save = edit->findChild<TPnHoverLabel *>(QStringLiteral("btn_save"));
                ASSERT_NE(save, nullptr);
                // The click is put off until this step has returned. Clicked directly, Save would
                // bring up its message box while the step was still running, before the next step
                // in the list had its turn.
                later([save] { click(save); });
            },
            checkAndClose(QStringLiteral("server-listener-save-refused")),
            [](QWidget *edit) { edit->close(); }});
        w->close();
    });
}

// Where a row's area lies in the window.
QRect rowOnWindow(QWidget *window, const QListWidget *list, int row)
{
    // The intersection cuts off whatever part of the row is scrolled out of the viewport, so that
    // pixels of neighbouring widgets aren't measured as part of the row. A row wholly out of sight
    // gives an empty rectangle.
    const QRect local = list->visualItemRect(list->item(row)) & list->viewport()->rect();
    return QRect(list->viewport()->mapTo(window, local.topLeft()), local.size());
}

// Every text the rows draw themselves is readable, on plain rows and on the
// selected one, and the selected row's fill stands out from the list.
void expectReadableRows(QWidget *window, QListWidget *list, const QString &name)
{
    using namespace pntest::look;
    // The pass with -1 measures the rows as they are, without a click. Then up to three rows are
    // selected in turn: nine rows give the passes -1, 0, 1 and 2, two rows give -1, 0 and 1.
    for (int selected = -1; selected < std::min(3, list->count()); ++selected) {
        SCOPED_TRACE("selected row " + std::to_string(selected));
        if (selected >= 0)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(selected)).center());
        const QList<MeasuredText> texts = measureDrawnRows(window, list);
        // Guards the loop below, which would pass without checking anything if no text were found.
        // At least one text per row is required.
        EXPECT_GE(texts.size(), list->count()) << name.toStdString() << ": rows without text";
        for (const MeasuredText &t : texts)
            EXPECT_GE(t.contrast, kMinimumContrast) << name.toStdString() << ": ink in " << t.where.toStdString()
                                                    << " (\"" << t.text.toStdString() << "\") has a contrast of "
                                                    << t.contrast << ":1";
        if (selected >= 0) {
            // Grabbed again after the click, so the picture shows the current selection.
            const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Picks a row that isn't selected to compare with: row 1 when row 0 is selected,
            // otherwise row 0. The list therefore needs at least two rows.
            const int plain = selected == 0 ? 1 : 0;
            EXPECT_GE(contrastRatio(backgroundOf(picture, rowOnWindow(window, list, selected)),
                                    backgroundOf(picture, rowOnWindow(window, list, plain))),
                      3.0)
                << name.toStdString() << ": the selected row does not stand out";
        }
    }
    // The last selection is still in place here, so the saved picture shows the highest row that
    // was clicked.
    pntest::look::saveShot(window, name + QStringLiteral("-selected"));
}

// Bar labels are measured by the ink of their text: the same caption is as
// tall in every window.
int captionInkHeight(QWidget *window, QWidget *label)
{
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QList<QRect> lines =
        pntest::look::inkLines(picture, QRect(label->mapTo(window, QPoint(0, 0)), label->size()));
    // Anything but exactly one line of ink gives -1. Since callers compare with a height already
    // checked to be above 0, a missing or wrapped caption fails the comparison instead of passing
    // by chance.
    return lines.size() == 1 ? lines[0].height() : -1;
}

TEST_F(ServerLook, ListenerRowsWithEveryStateAndCutTexts)
{
    TPnListenerManager *listeners = module->Listeners();
    // The states are set up before the listeners window opens, so its rows are first drawn with
    // them. Rows 0 and 1 differ in that only the first is started.
    listeners->Items(0)->setEnabled(true);
    listeners->Items(0)->Start(); // Enabled, Online
    listeners->Items(1)->setEnabled(true); // Enabled, Offline
    listeners->Items(2)->setDescription(QStringLiteral(
        "Temperatures, fan speeds and voltages of every sensor on the main board, the graphics card and the drives, "
        "read once a second and published to every panel"));
    // Filled in by the step below through the reference capture, then used as the reference height
    // for the Close captions of the listeners window and of the edit form.
    int closeHeight = 0;
    whileOpen("UI Manager", [this] { click(window->lab_ui_manager); }, [&](QWidget *w) {
        closeHeight = captionInkHeight(w, qobject_cast<TUiManagerForm *>(w)->lab_close);
        w->close();
    });
    // Catches both a step that didn't run, which leaves 0, and a caption that couldn't be
    // measured, which gives -1.
    ASSERT_GT(closeHeight, 0);
    whileOpen("Listeners", [this] { click(window->lab_listners); }, [&](QWidget *w) {
        auto *form = qobject_cast<TListnerEditForm *>(w);
        ASSERT_NE(form, nullptr);
        QListWidget *list = form->ListBoxListners;
        expectReadableRows(w, list, QStringLiteral("server-listeners"));
        EXPECT_EQ(captionInkHeight(w, form->lab_close), closeHeight) << "Close is not as tall as in the UI Manager";
        for (TPnHoverLabel *l : {form->lab_add, form->lab_remove, form->lab_close})
            EXPECT_EQ(QFontInfo(l->font()).pixelSize(), 21) << l->text().toStdString();

        // The long description ends in "…" before the state column.
        const QImage picture = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = rowOnWindow(w, list, 2);
        // The right 152 pixels are left out so that the state text isn't merged into the lines of
        // the name and description, and the bottom 4 are left out as well. In a row with right()
        // at 699 the search ends at 547.
        const QList<QRect> lines = pntest::look::inkLines(picture, row.adjusted(0, 0, -152, -4));
        ASSERT_EQ(lines.size(), 2); // name, description
        EXPECT_TRUE(pntest::look::endsInEllipsis(picture, lines[1].adjusted(-1, -1, 1, 1)));
        EXPECT_LT(lines[1].right(), row.right() - 150);

        // Empty fields of a form show where they are.
        list->scrollToItem(list->item(8));
        const QPoint at = list->visualItemRect(list->item(8)).center();
        whileOpen("Database form", [list, at] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }, [closeHeight](QWidget *edit) {
            auto *f = qobject_cast<TPnListenerEditFormBase *>(edit);
            ASSERT_NE(f, nullptr);
            // Makes sure that at least this field is empty, whatever the listener was loaded with.
            f->e_description->clear();
            const QImage shot = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int fields = 0;
            // findChildren searches the whole tree below the form, so fields nested in panels or
            // scroll areas are found too; the filter then keeps visible line edits, plain text
            // edits and combo boxes.
            for (QWidget *field : edit->findChildren<QWidget *>()) {
                if (!field->isVisible() || !(qobject_cast<QLineEdit *>(field) || qobject_cast<QPlainTextEdit *>(field)
                                             || qobject_cast<QComboBox *>(field)))
                    continue;
                // visibleRegion is clipped by the parents, so a field that is only partly scrolled
                // into view is skipped as well. Its missing edge would otherwise be measured on
                // pixels of another widget.
                if (field->visibleRegion().boundingRect() != field->rect())
                    continue; // scrolled out of sight
                const QRect box(field->mapTo(edit, QPoint(0, 0)), field->size());
                ++fields;
                EXPECT_GE(pntest::look::edgeContrast(shot, box), 3.0)
                    << field->objectName().toStdString() << " does not stand out from the form";
            }
            // Without this the contrast check could pass with nothing measured, if the filters
            // above skipped all the fields.
            EXPECT_GE(fields, 5);
            pntest::look::saveShot(edit, QStringLiteral("server-listener-empty-fields"));
            EXPECT_EQ(captionInkHeight(edit, f->lab_close), closeHeight) << "the form's Close is not as tall";
            edit->close();
        });
        w->close();
    });
    // Undoes the Start made at the top of the test, before TearDown destroys the module.
    listeners->Items(0)->Stop();
}

// The file is rewritten after SetUp has already created the module and window, so the test relies
// on the UI Manager showing the file as it is when the manager is opened. The count of 2 confirms
// that, as the fixture's own file has one entry.
TEST_F(ServerLook, UiManagerRowsAndWholeDeleteQuestions)
{
    // A name that wraps over three lines of the question, one that can't
    // wrap at a blank, and a description too long for a row.
    dir.write(QStringLiteral("Data/uimanager.cfg"),
              R"({"Plant.pnu":{"version":"2.4","name":"North district water treatment plant, pump hall two, )"
              R"(filters and the chlorine dosing of the reservoir","filename":"Plant.pnu","author":"Plant crew",)"
              R"("description":"Every pump, valve and filter of the plant with its flows, pressures and alarms, )"
              R"(the dosing pumps and the reservoir levels, drawn over the plant's floor plan","icon":""},)"
              R"("Long.pnu":{"version":"1","name":"NorthDistrictWaterTreatmentPlantPumpHallTwoFiltersAndChlorineDosing",)"
              R"("filename":"Long.pnu","author":"Plant crew","description":"Pumps","icon":""}})");
    whileOpen("UI Manager", [this] { click(window->lab_ui_manager); }, [](QWidget *w) {
        auto *form = qobject_cast<TUiManagerForm *>(w);
        ASSERT_NE(form, nullptr);
        QListWidget *list = form->ListBoxUiInfo;
        ASSERT_EQ(list->count(), 2);
        expectReadableRows(w, list, QStringLiteral("server-ui-manager"));

        const QImage picture = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Row 0 has to be Plant.pnu, the first entry in the file: its description is the long one,
        // while that of Long.pnu is just "Pumps" and would not end in an ellipsis.
        const QRect row = rowOnWindow(w, list, 0);
        const QList<QRect> lines = pntest::look::inkLines(picture, row.adjusted(0, 0, 0, -4));
        ASSERT_EQ(lines.size(), 3); // name, description, author and version
        for (int i : {0, 1}) {
            EXPECT_TRUE(pntest::look::endsInEllipsis(picture, lines[i].adjusted(-1, -1, 1, 1))) << "line " << i;
            EXPECT_LT(lines[i].right(), row.right() - 10) << "line " << i;
        }

        for (int entry = 0; entry < 2; ++entry) {
            SCOPED_TRACE("entry " + std::to_string(entry));
            // Selects the entry that the question will name, so each pass asks about a different
            // text.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(entry)).center());
            whileOpen("Delete UI", [form] { click(form->lab_delete); }, [](QWidget *q) {
                auto *question = qobject_cast<TQuestionForm *>(q);
                ASSERT_NE(question, nullptr);
                expectReadable(q, QStringLiteral("server-question-long"));
                QLabel *message = question->lab_message;
                const QImage shot = q->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QRect area(message->mapTo(q, QPoint(0, 0)), message->size());
                const QList<QRect> shown = pntest::look::inkLines(shot, area);
                // The same text in a label of unlimited height.
                QLabel whole;
                // Font, wrapping, alignment and width are all taken from the real label, so the
                // text breaks at the same places and the two line counts can be compared.
                whole.setFont(message->font());
                whole.setWordWrap(true);
                whole.setAlignment(message->alignment());
                whole.setText(message->text());
                // heightForWidth gives the height the wrapped text needs, and the extra 40 pixels
                // rule out clipping in the reference itself.
                whole.setFixedSize(message->width(), whole.heightForWidth(message->width()) + 40);
                const QImage all = whole.grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QList<QRect> needed = pntest::look::inkLines(all, all.rect());
                EXPECT_GE(needed.size(), 3);
                // If the dialog showed two lines where the reference has four, the counts would
                // differ, even though each visible line looked whole.
                EXPECT_EQ(shown.size(), needed.size()) << "lines of the question are cut";
                // last() on an empty list is not allowed, so the step ends here when no ink was
                // found.
                ASSERT_FALSE(shown.isEmpty());
                // Leaves at least two clear pixel rows under the text: with area.bottom() at 99,
                // the last line may reach 97 at most. Ink right up to the edge could be a line cut
                // through the middle.
                EXPECT_LT(shown.last().bottom(), area.bottom() - 1);
                for (const QRect &line : shown)
                    EXPECT_LT(line.right(), area.right()) << "a line runs out of the dialog";
                // The line and the answers stay below the text.
                EXPECT_GT(question->Shape1->y(), area.bottom());
                EXPECT_GT(question->btn_ok->y(), question->Shape1->y());
                EXPECT_LE(question->btn_ok->geometry().bottom(), q->height());
                // The question is closed without a click on btn_ok, as the next pass still needs
                // the second entry in the list.
                q->close();
            });
        }
        w->close();
    });
}

TEST_F(ServerLook, PluginsAndTestSend)
{
    // Calls the handler directly instead of clicking a label, unlike the other windows here.
    whileOpen("Plugins", [this] { window->btn_pluginsClick(); }, [](QWidget *w) {
        auto *form = qobject_cast<TPluginManagerForm *>(w);
        ASSERT_NE(form, nullptr);
        expectReadable(w, QStringLiteral("server-plugins"));
        // "Add" and "Delete" stand apart.
        const QRect add = form->btn_add_plugin->geometry();
        const QRect del = form->btn_delete_plugin->geometry();
        const int addText = form->btn_add_plugin->fontMetrics().horizontalAdvance(form->btn_add_plugin->text());
        const int delText = form->btn_delete_plugin->fontMetrics().horizontalAdvance(form->btn_delete_plugin->text());
        // Measures the space between the texts, not the buttons, taking each caption as centred in
        // its button. With centres at 100 and 200 and text widths of 40 and 60, Add ends at 120,
        // Delete starts at 170, and the gap is 50.
        const int gap = (del.center().x() - delText / 2) - (add.center().x() + addText / 2);
        EXPECT_GE(gap, 20) << "the captions run together";
        whileOpen("Add plug-in", [form] { click(form->btn_add_plugin); }, checkAndClose(QStringLiteral("server-plugins-add")));
        w->close();
    });
    whileOpen("test send", [this] { click(window->Image_logo); }, checkAndClose(QStringLiteral("server-test-send")));
}

} // namespace
