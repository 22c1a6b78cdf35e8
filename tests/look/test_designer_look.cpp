// PnDesigner as a reader sees it, on a 1366 x 768 screen: the main window,
// every property panel, menu and dialog, opened the way a user opens them
// (toolbar, palette, canvas, tree and panel buttons) with the program's own
// modal dialogs, each grabbed and measured.
#include "look/LookSteps.h"
#include "look/ReadableLook.h"

#include "designer/model/PnModelKinds.h"
#include "designer/widgets/PnButtonKinds.h"
#include "designer/widgets/PnWidgetKinds.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"
#include "designer/workbench/PnCanvasBox.h"
#include "designer/workbench/PnObjectKinds.h"
#include "designer/workbench/PnSettingsForm.h"

#include "common/LogFile.h"
#include "support/TempDir.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <set>

using pntest::look::checkAndClose;
using pntest::look::contextMenuOn;
using pntest::look::expectReadable;
using pntest::look::Inspect;
using pntest::look::later;
using pntest::look::measuredContrast;
using pntest::look::whileOpen;

namespace {

// The tile as it is drawn now: with the fill the pointer gives it, or not.
bool showsHoverFill(QToolButton *tile)
{
    // Pending enter, leave and paint events are handled first, so the grab shows the tile's
    // present state and callers can test right after an action without a wait of their own.
    QCoreApplication::processEvents();
    const QImage picture = tile->grab().toImage();
    // One pixel near the top left corner stands for the fill. The match is exact, so a blend of
    // the hover colour with something else counts as no hover.
    return QColor(picture.pixel(3, 3)) == pn::designerlook::kHover;
}

// How far in from the window's left edge the first ink of a text lies.
int textIndent(QWidget *window, QLabel *text)
{
    // The whole window is grabbed, not the label, so that x counts from the window's left edge and
    // takes in the margins of the layouts around the label.
    const QImage picture = window->grab().toImage();
    const QRect box(text->mapTo(window, QPoint(0, 0)), text->size());
    // The label's own top left pixel is taken as the background, which holds as long as no glyph
    // reaches that corner.
    const QRgb back = picture.pixel(box.left(), box.top());
    // Columns are scanned from the left and each from top to bottom, so the first pixel unlike the
    // background lies in the leftmost inked column. With a label at x = 20 and ink 3 pixels into
    // it, the result is 23.
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (picture.pixel(x, y) != back)
                return x;
    // A label that draws nothing gives -1, which also fails a caller that asks for a least indent.
    return -1;
}


// Library -> New with a panel of that name: the library's New button, then
// the name in the project dialog and its OK.
std::vector<Inspect> libraryNewNamed(const QString &panelName)
{
    // One step per dialog, in the order in which they open. The click on New opens the next modal
    // dialog, which would hold this step until it closes, so it is handed to later() and the step
    // can return first.
    return {[](QWidget *library) {
                auto *add = library->findChild<QPushButton *>(QStringLiteral("btn_new"));
                ASSERT_NE(add, nullptr);
                later([add] { QTest::mouseClick(add, Qt::LeftButton); });
            },
            [panelName](QWidget *project) {
                // The name is captured by value because this step runs after libraryNewNamed has
                // returned, when its reference parameter may be gone.
                auto *name = project->findChild<QLineEdit *>(QStringLiteral("e_name"));
                auto *ok = project->findChild<QPushButton *>(QStringLiteral("btn_ok"));
                ASSERT_TRUE(name && ok);
                // The edit may already hold a name. With the whole text selected, the first key
                // typed replaces it instead of adding to it.
                name->selectAll();
                QTest::keyClicks(name, panelName);
                later([ok] { QTest::mouseClick(ok, Qt::LeftButton); });
            }};
}

// Gives each test its own data folder, module, style and main window, with the sample panel loaded
// and the window on screen. Tests drive it through place() and the control helpers: placing an
// object selects it, the selection decides which property panel is open, and control() looks in
// that panel. The modal dialogs are the real ones, so whatever opens one has to run inside
// whileOpen, with steps that close it again.
class DesignerLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kinds are registered before the window is built with the sample panel. This runs
        // again for each test in the same process, so registering twice has to be harmless.
        RegisterModelKinds();
        RegisterGaugeKinds();
        RegisterButtonKinds();
        // mkpath makes the missing parents too. The folders must exist before the files below are
        // written and before a test copies a panel into Data/ui.
        QDir(dir.path()).mkpath(QStringLiteral("Data/ui"));
        QDir(dir.path()).mkpath(QStringLiteral("Data/variables"));
        // The index knows a panel Pump, but no Pump.pnu is written here; tests that need the file
        // copy the sample to that name. The two raw strings join into one line of JSON.
        dir.write(QStringLiteral("Data/uimanager.cfg"),
                  R"({"Pump.pnu":{"version":"1.0","name":"Pump","width":"1024","height":"768","hidden":"false",)"
                  R"("filename":"Pump.pnu","author":"Plant crew","url":"","description":"Pumps and tanks","icon":""}})");
        dir.write(QStringLiteral("Data/variables/pn_variables.dat"), "cpu\r\nram\r\n");
        // Plain text under a picture's file name, for the test that picks it as a fill image and
        // expects the message that it can't be loaded.
        dir.write(QStringLiteral("not-a-picture.png"), "plain text");
        // The program's start-up order: module, style, main window, shown
        // on the screen's free area.
        module = std::make_unique<TMainModule>(dialogs, dir.path());
        style = std::make_unique<TDataModuleStyle>();
        window = std::make_unique<TMainForm>(*module, *style, pntest::dataFile(QStringLiteral("workbench/sample.pnu")));
        window->ShowAtStart();
        // A fatal failure in SetUp skips the test body, so no test measures a window that never
        // came up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // What is still queued is handled while the window and the module exist. The window then
        // goes before the module, because it was built on a reference to it.
        QCoreApplication::processEvents();
        window.reset();
        module.reset();
        // The log is reached through a free function and is not part of the fixture, so the file
        // name it was given has to be reset here, before the temporary folder goes.
        PnLog().setFileName(QString());
    }

    QWidget *canvas() const { return window->pBox; }

    // Places an object of a kind from the palette, dragging it out on the canvas.
    TPnCustomObject *place(int kind, QPoint from, QPoint to)
    {
        // The palette's buttons are looked up by kind code. The click picks the kind, and the drag
        // that follows gives the new object its place and size.
        window->PaletteButtons.at(kind)->click();
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        // A stop halfway makes this a drag with movement in between: from (40, 450) to (240, 520)
        // the pointer passes (140, 485).
        QTest::mouseMove(canvas(), (from + to) / 2);
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
        // The object just placed is expected to be the selected one, so callers get it from the
        // selection, and the property panel belongs to it.
        return window->Selected();
    }

    template <class W>
    W *control(const char *name) const
    {
        // The panel is asked for anew at each call, since another selection brings another panel.
        // Without an open panel the result is null, so callers check it before use.
        TPnSettingsForm *panel = window->PropertyPanel();
        return panel ? panel->Control<W>(QString::fromLatin1(name)) : nullptr;
    }

    void clickControl(const char *name)
    {
        auto *button = control<QPushButton>(name);
        // ASSERT leaves just this helper, not the test that called it. The failure is recorded and
        // names the control that was looked for.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives everything
    // that was given a path in it, and the dialog service outlives the module that was handed it.
    pntest::TempDir dir;
    TPnModalDialogService dialogs;
    std::unique_ptr<TMainModule> module;
    std::unique_ptr<TDataModuleStyle> style;
    std::unique_ptr<TMainForm> window;
};

TEST_F(DesignerLook, MainWindowFitsTheLaptopScreenAndStaysUsable)
{
    // The same checks run in each state the window passes through, as a panel opening or a test
    // run starting can push the layout wider. The state names both the trace and the picture, for
    // example designer-test-run.
    auto usable = [this](const char *state) {
        SCOPED_TRACE(state);
        // Layout requests from the action before are carried out first; otherwise the old geometry
        // would be measured.
        QCoreApplication::processEvents();
        // frameGeometry takes in the window manager's frame, so title bar and borders count
        // towards the limit as well.
        EXPECT_LE(window->frameGeometry().width(), 1366);
        EXPECT_LE(window->frameGeometry().height(), 768);
        const QRect inside = window->rect();
        for (QToolButton *b : {window->btn_New, window->btn_settings, window->btn_close})
            EXPECT_TRUE(inside.contains(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size())))
                << b->text().toStdString() << " is cut off";
        EXPECT_GE(window->PN_Project_View->width(), 200) << "the object tree collapsed";
        EXPECT_GE(window->ScrollBoxEditWin->viewport()->width(), 300) << "the canvas has no room";
        expectReadable(window.get(), QStringLiteral("designer-") + QString::fromLatin1(state));
    };
    usable("sample-panel");
    // A property panel beside the tree and the canvas.
    place(113, QPoint(700, 600), QPoint(900, 640));
    ASSERT_NE(window->PropertyPanel(), nullptr);
    usable("with-property-panel");
    // After one test run the Run tile is the toolbar's again.
    window->btn_test_run->click();
    usable("test-run");
    // The second click on the same tile ends the test run, and the window has to fit and read as
    // well as before it.
    window->btn_test_run->click();
    usable("after-test-run");
}

TEST_F(DesignerLook, EveryKindsPropertyPanelIsReadableAndAsWideAsTheOthers)
{
    // Collects the width of each kind's panel. A set keeps equal values once, so a single entry at
    // the end means that they all agree.
    std::set<int> widths;
    int i = 0;
    for (const TPnObjectKind &kind : PnObjectKinds()) {
        const QString caption = QString::fromUtf16(kind.Caption);
        // Four columns, 240 apart, in rows 85 apart. The object with i = 5 lands in column 1, row
        // 1, at (270, 515), and reaches to (450, 575), which leaves 60 pixels to the next column
        // and 25 to the next row. Objects stay on the canvas, so without the gaps a press could
        // land on an earlier one.
        SCOPED_TRACE(caption.toStdString());
        // Below the sample's objects, clear of each other.
        const QPoint at(30 + (i % 4) * 240, 430 + (i / 4) * 85);
        ++i;
        TPnCustomObject *object = place(kind.Code, at, at + QPoint(180, 60));
        ASSERT_NE(object, nullptr);
        TPnSettingsForm *panel = window->PropertyPanel();
        ASSERT_NE(panel, nullptr);
        QWidget *rows = panel->Container;
        widths.insert(rows->width());
        // No caption is cut off.
        for (QLabel *label : rows->findChildren<QLabel *>()) {
            // isVisibleTo asks whether the label is shown within its panel, whatever the state of
            // the widgets above. Rows hidden for this kind are skipped, while rows scrolled out of
            // view still count.
            if (!label->isVisibleTo(rows))
                continue;
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << "\"" << label->text().toStdString() << "\" is clipped";
        }
        for (QPushButton *button : rows->findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(rows) || button->text().isEmpty())
                continue;
            // The style says how much of the button is left for its content once frame and padding
            // are taken off. The button's full width would let a caption pass that runs into its
            // border.
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room.width())
                << "\"" << button->text().toStdString() << "\" is clipped";
        }
        // The whole window is measured, not just the panel, so the tree, toolbar and canvas are
        // checked again beside each panel.
        expectReadable(window.get(), QStringLiteral("panel-") + QString::fromUtf16(kind.ButtonName));
    }
    EXPECT_EQ(widths.size(), 1u) << "panels differ in width from kind to kind";
}

TEST_F(DesignerLook, PaletteIconsShowSixteenDifferentKinds)
{
    QList<QImage> icons;
    for (const TPnObjectKind &kind : PnObjectKinds())
        icons << window->PaletteButtons.at(kind.Code)->icon().pixmap(42, 42).toImage();
    // Pins the number of kinds too: a kind added or removed has to be matched here. Sixteen icons
    // give 120 pairs to compare.
    ASSERT_EQ(icons.size(), 16);
    for (int a = 0; a < icons.size(); ++a)
        for (int b = a + 1; b < icons.size(); ++b) {
            // Each differing pixel adds 1. 42 * 42 / 8 is 220 in whole numbers, so at least 221 of
            // the 1764 pixels must differ.
            int differing = 0;
            for (int y = 0; y < 42; ++y)
                for (int x = 0; x < 42; ++x)
                    differing += icons[a].pixel(x, y) != icons[b].pixel(x, y);
            // A good part of the picture differs, not a letter or two.
            EXPECT_GT(differing, 42 * 42 / 8) << "icons " << a << " and " << b << " look alike";
        }

    window->btn_Objects->click();
    ASSERT_TRUE(pntest::waitUntil([this] { return window->MultiViewObjects->isVisible(); }));
    // The palette is measured by itself, once it is seen to be open, and hidden again so that it
    // does not stay up while the window is torn down.
    expectReadable(window->MultiViewObjects, QStringLiteral("palette"));
    window->MultiViewObjects->hide();
}

TEST_F(DesignerLook, MenusOfTheCanvasAndTheTree)
{
    whileOpen("canvas menu", [this] {
        QTest::mousePress(canvas(), Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseRelease(canvas(), Qt::RightButton, {}, QPoint(5, 5));
    }, checkAndClose(QStringLiteral("menu-canvas")));

    QTreeWidget *tree = window->PN_Project_View;
    QTreeWidgetItem *item = tree->topLevelItem(0);
    ASSERT_NE(item, nullptr);
    // visualItemRect is in the viewport's coordinates, so the event goes to the viewport and not
    // to the tree, whose frame or header would shift the point.
    whileOpen("tree menu", [&] { contextMenuOn(tree->viewport(), tree->visualItemRect(item).center()); },
              checkAndClose(QStringLiteral("menu-tree")));
}

TEST_F(DesignerLook, ToolbarDialogs)
{
    // Each click returns when its dialog has closed, so the dialogs come one after another and the
    // inspecting step has to do the closing.
    whileOpen("Library", [this] { window->btn_brows_library->click(); }, checkAndClose(QStringLiteral("dialog-open-ui")));
    whileOpen("Open", [this] { window->btn_open->click(); }, checkAndClose(QStringLiteral("dialog-open-file")));
    whileOpen("Save As", [this] { window->btn_save_as->click(); }, checkAndClose(QStringLiteral("dialog-save-as")));
    whileOpen("Export", [this] { window->btn_export->click(); }, checkAndClose(QStringLiteral("dialog-export")));
    whileOpen("Settings", [this] { window->btn_settings->click(); }, [](QWidget *w) {
        expectReadable(w, QStringLiteral("dialog-editor-settings"));
        // The version the program logs and the server shows.
        bool shown = false;
        // The text must match as a whole, so a new program version has to be entered here as well.
        for (QLabel *l : w->findChildren<QLabel *>())
            shown |= l->text() == QStringLiteral("Panelon PnDesigner 1.1.5");
        EXPECT_TRUE(shown);
        w->close();
    });
    whileOpen("Actions", [this] { window->bnt_actions->click(); }, checkAndClose(QStringLiteral("dialog-actions")));
    whileOpen("Project", [this] { window->btn_project->click(); }, [](QWidget *project) {
        expectReadable(project, QStringLiteral("dialog-project"));
        auto *colour = project->findChild<QPushButton *>(QStringLiteral("rect_BgColor"));
        ASSERT_NE(colour, nullptr);
        // The colour dialog opens on top of the project dialog. The inner whileOpen sees it opened
        // and closed while the project dialog stays up, which leaves the project dialog usable for
        // the next button.
        whileOpen("project colour", [colour] { colour->click(); },
                  checkAndClose(QStringLiteral("dialog-colour-from-project")));
        auto *picture = project->findChild<QPushButton *>(QStringLiteral("btn_bg_image"));
        whileOpen("background picture", [picture] { picture->click(); },
                  checkAndClose(QStringLiteral("dialog-background-picture")));
        project->close();
    });
}

TEST_F(DesignerLook, DialogsAndMessagesOfTheLabelPanel)
{
    place(101, QPoint(40, 450), QPoint(240, 520));
    ASSERT_NE(window->PropertyPanel(), nullptr);

    whileOpen("text", [this] { clickControl("btn_text_edit"); }, [](QWidget *text) {
        expectReadable(text, QStringLiteral("dialog-text"));
        QPushButton *add = nullptr;
        // This button is found by its caption, so changing the caption also breaks the test.
        for (QPushButton *b : text->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Add Variable"))
                add = b;
        ASSERT_NE(add, nullptr);
        whileOpen("variables", [add] { add->click(); }, checkAndClose(QStringLiteral("dialog-variables")));
        text->close();
    });
    whileOpen("colour", [this] { clickControl("btn_fill_color"); }, checkAndClose(QStringLiteral("dialog-colour")));

    auto *kind = control<QComboBox>("cb_fill_kind");
    ASSERT_NE(kind, nullptr);
    // The same button, btn_fill_kind, opens a different dialog for each fill kind, so the combo
    // box is set first: Gradient here, then Image for the file dialog.
    kind->setCurrentText(QStringLiteral("Gradient"));
    whileOpen("gradient", [this] { clickControl("btn_fill_kind"); }, checkAndClose(QStringLiteral("dialog-gradient")));

    kind->setCurrentText(QStringLiteral("Image"));
    const QString notPicture = dir.file(QStringLiteral("not-a-picture.png"));
    // Two steps for two dialogs in a row: the file dialog, then the message that comes up once the
    // chosen file can't be loaded.
    whileOpen("picture", [this] { clickControl("btn_fill_kind"); },
              {[notPicture](QWidget *w) {
                   expectReadable(w, QStringLiteral("dialog-image"));
                   auto *files = qobject_cast<QFileDialog *>(w);
                   ASSERT_NE(files, nullptr);
                   // A file that is no picture: the panel says so.
                   later([files, notPicture] {
                       // fileNameEdit is the name Qt gives the line edit in its own file dialog. A
                       // native dialog has no such child, so the test depends on Qt's dialog being
                       // shown.
                       auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                       ASSERT_NE(name, nullptr);
                       name->setText(notPicture);
                       QTest::keyClick(name, Qt::Key_Return);
                   });
               },
               checkAndClose(QStringLiteral("message-cant-load-image"))});

    // The clipboard gets a text that is no colour before the menu opens, so that Paste Color has
    // something to refuse.
    QGuiApplication::clipboard()->setText(QStringLiteral("no colour at all"));
    QWidget *box = control<QWidget>("cb_fill_color");
    ASSERT_NE(box, nullptr);
    whileOpen("colour menu", [&] { contextMenuOn(box, QPoint(10, 10)); },
              {[](QWidget *w) {
                   expectReadable(w, QStringLiteral("menu-colour"));
                   auto *menu = qobject_cast<QMenu *>(w);
                   ASSERT_NE(menu, nullptr);
                   QAction *paste = nullptr;
                   for (QAction *a : menu->actions())
                       if (a->text() == QStringLiteral("Paste Color"))
                           paste = a;
                   ASSERT_NE(paste, nullptr);
                   // The entry is made active and triggered with Return, as from the keyboard.
                   // This waits until the step has returned, because triggering it closes the menu
                   // and brings up the message that the next step expects.
                   later([menu, paste] {
                       menu->setActiveAction(paste);
                       QTest::keyClick(menu, Qt::Key_Return);
                   });
               },
               [](QWidget *message) {
                   expectReadable(message, QStringLiteral("message-wrong-color-format"));
                   bool saysSo = false;
                   for (QLabel *l : message->findChildren<QLabel *>())
                       saysSo |= l->text() == QStringLiteral("Wrong color format.");
                   EXPECT_TRUE(saysSo);
                   message->close();
               }});
}

TEST_F(DesignerLook, DialogsOfTheButtonGraphAndGaugePanels)
{
    // Each placement changes the selection and with it the panel in which clickControl looks, so
    // every object is placed just before its button is used. The three rectangles do not overlap,
    // which keeps a press off the objects already there.
    place(104, QPoint(40, 450), QPoint(200, 510));
    whileOpen("actions", [this] { clickControl("btn_actions_on"); }, checkAndClose(QStringLiteral("dialog-action-script")));
    place(118, QPoint(300, 450), QPoint(500, 560));
    whileOpen("data sources", [this] { clickControl("btn_data_sources"); },
              checkAndClose(QStringLiteral("dialog-data-sources")));
    place(113, QPoint(40, 600), QPoint(240, 630));
    whileOpen("variable", [this] { clickControl("btn_variable"); }, checkAndClose(QStringLiteral("dialog-variable-picker")));
}

TEST_F(DesignerLook, LibraryMessageFromTheModel)
{
    // Open with no panel picked: the container says it can't open the file.
    whileOpen("library", [this] { window->btn_brows_library->click(); },
              {[](QWidget *library) {
                   auto *open = library->findChild<QPushButton *>(QStringLiteral("btn_open"));
                   ASSERT_NE(open, nullptr);
                   later([open] { open->click(); });
               },
               checkAndClose(QStringLiteral("message-cant-open"))});
}

TEST_F(DesignerLook, PositionReadoutIsShownWholeOnBothScreens)
{
    place(113, QPoint(700, 600), QPoint(900, 640));
    const auto shownWhole = [this](const char *screen) {
        SCOPED_TRACE(screen);
        QLabel *readout = window->l_info;
        // The drag started at y = 600, which is the top the readout must name. This also makes
        // sure that the text is there before its width is judged.
        ASSERT_TRUE(readout->text().startsWith(QStringLiteral("Top: 600"))) << readout->text().toStdString();
        EXPECT_TRUE(readout->isVisible());
        // The layouts follow the new text level by level.
        const int needed = readout->fontMetrics().horizontalAdvance(readout->text());
        // The result of the wait is not used: when time runs out, the check below fails and tells
        // how wide the readout is.
        pntest::waitUntil([&] { return readout->contentsRect().width() >= needed; }, 2000);
        EXPECT_GE(readout->contentsRect().width(), needed) << "the readout is cut to " << readout->width() << " pixels";
        // Both labels are brought into window coordinates before they are compared, since they may
        // have different parents.
        const QRect onWindow(readout->mapTo(window.get(), QPoint(0, 0)), readout->size());
        EXPECT_TRUE(window->rect().contains(onWindow));
        EXPECT_TRUE(window->lab_count->isVisible());
        EXPECT_FALSE(onWindow.intersects(QRect(window->lab_count->mapTo(window.get(), QPoint(0, 0)),
                                               window->lab_count->size())));
    };
    shownWhole("1366 x 768");
    // The window starts maximised, so it is put back to normal before it is given a size of its
    // own. The wait makes sure that the new width has arrived before the second check.
    window->showNormal();
    window->resize(1600, 1000);
    ASSERT_TRUE(pntest::waitUntil([this] { return window->width() == 1600; }));
    shownWhole("1600 x 1000");
}

TEST_F(DesignerLook, UnMaximisedTheWindowFitsTheScreenWithItsFrame)
{
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // The test says something only if the window starts maximised; otherwise showNormal would have
    // nothing to undo.
    ASSERT_TRUE(window->isMaximized());
    window->showNormal();
    ASSERT_TRUE(pntest::waitUntil([this] { return !window->isMaximized(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(free.contains(window->frameGeometry()));
    // A window manager adds a title bar and borders around it; they must
    // fit on the screen too, or the title bar can't be reached.
    EXPECT_LE(window->width(), free.width() - 16);
    EXPECT_LE(window->height(), free.height() - 48);
}

TEST_F(DesignerLook, ToolbarTilesShowTheirHoverFillOnlyUnderThePointer)
{
    // A modal dialog opened from a tile under the pointer; the pointer is
    // elsewhere when it closes.
    QToolButton *settings = window->btn_settings;
    // Without a position, mouseMove goes to the widget's centre. The fill has to be seen first, or
    // its absence later would prove nothing.
    QTest::mouseMove(settings);
    ASSERT_TRUE(pntest::waitUntil([&] { return showsHoverFill(settings); }));
    whileOpen("Settings", [&] { QTest::mouseClick(settings, Qt::LeftButton); }, [this](QWidget *dialog) {
        // The pointer leaves while the dialog is still up, so it is already away from the tile
        // when the main window can be used again.
        QTest::mouseMove(window->lab_projectname);
        dialog->close();
    });
    EXPECT_FALSE(showsHoverFill(settings)) << "Settings keeps its fill";

    // The palette takes the pointer from its tile and closes when a kind
    // is picked.
    QToolButton *objects = window->btn_Objects;
    QTest::mouseMove(objects);
    ASSERT_TRUE(pntest::waitUntil([&] { return showsHoverFill(objects); }));
    QTest::mouseClick(objects, Qt::LeftButton);
    ASSERT_TRUE(pntest::waitUntil([this] { return window->MultiViewObjects->isVisible(); }));
    QToolButton *kind = window->PaletteButtons.at(101);
    QTest::mouseMove(kind);
    ASSERT_TRUE(pntest::waitUntil([&] { return showsHoverFill(kind); }));
    QTest::mouseClick(kind, Qt::LeftButton);
    ASSERT_TRUE(pntest::waitUntil([this] { return !window->MultiViewObjects->isVisible(); }));
    EXPECT_FALSE(showsHoverFill(objects)) << "Objects keeps its fill";
    // Opened again with the pointer away from where that kind was.
    QTest::mouseMove(window->lab_projectname);
    // click() leaves the pointer where it is. A mouse click would move it to the tile and might
    // set off hover events of its own.
    objects->click();
    ASSERT_TRUE(pntest::waitUntil([this] { return window->MultiViewObjects->isVisible(); }));
    EXPECT_FALSE(showsHoverFill(kind)) << "the picked kind keeps its fill";
    window->MultiViewObjects->hide();
}

TEST_F(DesignerLook, QuestionsKeepTheirTextClearOfTheBorder)
{
    // With this file in the library the name Pump is taken, so making a new panel of that name
    // brings up the Replace question.
    QFile::copy(pntest::dataFile(QStringLiteral("workbench/sample.pnu")), dir.file(QStringLiteral("Data/ui/Pump.pnu")));
    // Makes the inspecting step for one question. It captures the bare pointer, which is sound
    // because the names passed in are string literals. A question has to offer btn_cancel or
    // btn_no; the one found is clicked later, so that the step ends before the question closes.
    const auto clearOfTheBorder = [](const char *which) {
        return [which](QWidget *question) {
            SCOPED_TRACE(which);
            expectReadable(question, QString::fromLatin1(which));
            auto *text = question->findChild<QLabel *>(QStringLiteral("lab_message"));
            ASSERT_NE(text, nullptr);
            EXPECT_GE(textIndent(question, text), 12);
            // The answer that keeps things as they are.
            for (const char *name : {"btn_cancel", "btn_no"})
                if (auto *button = question->findChild<QPushButton *>(QLatin1String(name)))
                    later([button] { QTest::mouseClick(button, Qt::LeftButton); });
        };
    };
    // The Replace question: a new library panel named as one there is.
    std::vector<Inspect> replaceSteps = libraryNewNamed(QStringLiteral("Pump"));
    // The question is the third dialog in the row, after the library and the project dialog, so
    // its step goes last.
    replaceSteps.push_back(clearOfTheBorder("question-replace"));
    whileOpen("library new", [this] { window->btn_brows_library->click(); }, replaceSteps);
    // The panel is new and unsaved: Exit asks about it.
    place(101, QPoint(40, 450), QPoint(240, 520));
    whileOpen("exit", [this] { QTest::mouseClick(window->btn_close, Qt::LeftButton); },
              clearOfTheBorder("question-unsaved-changes"));
    // The question was answered without agreeing to leave, so Exit must not have closed the
    // window.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DesignerLook, APanelOpenedFromTheLibraryLeavesThePropertyAreaEmpty)
{
    QFile::copy(pntest::dataFile(QStringLiteral("workbench/sample.pnu")), dir.file(QStringLiteral("Data/ui/Pump.pnu")));
    place(101, QPoint(40, 450), QPoint(240, 520));
    QScrollBar *bar = window->VertScrollBoxSettings->verticalScrollBar();
    // The label's panel has to be taller than the area. Scrolled to its end, it leaves a scroll
    // position that must be gone once the panel is.
    ASSERT_GT(bar->maximum(), 0) << "the label's panel fits; nothing to scroll";
    bar->setValue(bar->maximum());
    whileOpen("library", [this] { window->btn_brows_library->click(); }, {[](QWidget *library) {
        auto *list = library->findChild<QListWidget *>(QStringLiteral("ListViewUI"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        // The rows are drawn by the list's own painter: their texts are
        // measured on the picture.
        QCoreApplication::processEvents();
        const QImage picture = library->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = list->visualItemRect(list->item(0));
        // The row's corner in the library's coordinates. The three text areas below are given
        // relative to it: with a corner at (10, 50), the first starts at (104, 59).
        const QPoint origin = list->viewport()->mapTo(library, row.topLeft());
        for (const QRect &text : {QRect(94, 9, 513, 19), QRect(94, 25, 513, 15), QRect(94, 40, 513, 15)})
            EXPECT_GE(measuredContrast(picture, text.translated(origin)), pntest::look::kMinimumContrast);
        // The click selects the row that Open then acts on; without a selection, Open ends in a
        // message instead.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        auto *open = library->findChild<QPushButton *>(QStringLiteral("btn_open"));
        later([open] { QTest::mouseClick(open, Qt::LeftButton); });
    }, [](QWidget *unsaved) {
        // The placed label is not kept.
        auto *discard = unsaved->findChild<QPushButton *>(QStringLiteral("btn_discard"));
        ASSERT_NE(discard, nullptr);
        later([discard] { QTest::mouseClick(discard, Qt::LeftButton); });
    }});
    // The copied file is the sample itself, so this name was also shown before. It is LibraryMode
    // that tells that the panel now comes from the library.
    ASSERT_EQ(window->lab_projectname->text(), QStringLiteral("Sample Panel"));
    ASSERT_TRUE(window->LibraryMode());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->PropertyPanel(), nullptr);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(DesignerLook, LibraryNewCountsTheNewPanel)
{
    // The count must differ from 0 beforehand, or the 0 expected after the new, empty panel could
    // simply be the old text.
    ASSERT_NE(window->lab_count->text(), QStringLiteral("0"));
    whileOpen("library new", [this] { window->btn_brows_library->click(); }, libraryNewNamed(QStringLiteral("Fresh")));
    ASSERT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Data/ui/Fresh.pnu"))));
    EXPECT_EQ(window->lab_count->text(), QStringLiteral("0"));
}

TEST_F(DesignerLook, ABrokenProjectFileIsAnErrorToldInWords)
{
    // One broken file: its content, then the words for the place and for the reason that the
    // message must hold.
    struct Case {
        const char *text;
        const char *where;
        const char *what;
    };
    // Columns count from 1. In the second line of the first case, two blanks, the quoted name, the
    // colon and a blank fill columns 1 to 10, so Pump starts at 11. In the last case the column is
    // that of the end of the misplaced text: "Pump" covers columns 9 to 14.
    const Case cases[] = {
        {"{\"version\": \"1.0\",\n  \"name\": Pump\n}", "line 2, column 11", "texts belong in double quotes"},
        {"{\"version\": \"1.0\",\n  \"name\": \"Pump\n}", "end of line 2", "line break"},
        {"{\"version\": \"1.0\",\n  \"name\": \"Pump\"", "line 2, column 17", "ends before the JSON is complete"},
        {"{\"name\": \"Pump\"}\n}", "line 2, column 1", "more after the end of the JSON"},
        {"{\"name\" \"Pump\"}", "line 1, column 14", "a text where ':' should be"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The same file is written over for each case, so it must be written before the dialog
        // opens it.
        dir.write(QStringLiteral("broken.pnu"), c.text);
        const QString path = dir.file(QStringLiteral("broken.pnu"));
        whileOpen("open", [this] { window->btn_open->click(); },
                  {[path](QWidget *w) {
                       auto *files = qobject_cast<QFileDialog *>(w);
                       ASSERT_NE(files, nullptr);
                       later([files, path] {
                           auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                           ASSERT_NE(name, nullptr);
                           name->setText(path);
                           QTest::keyClick(name, Qt::Key_Return);
                       });
                   },
                   [this, &c](QWidget *w) {
                       expectReadable(w, QStringLiteral("message-broken-project"));
                       auto *box = qobject_cast<QMessageBox *>(w);
                       ASSERT_NE(box, nullptr);
                       EXPECT_EQ(box->icon(), QMessageBox::Critical);
                       // Over the window it belongs to.
                       EXPECT_EQ(box->parentWidget(), window.get());
                       const QString text = box->text();
                       EXPECT_TRUE(text.contains(QLatin1String(c.where))) << text.toStdString();
                       EXPECT_TRUE(text.contains(QLatin1String(c.what))) << text.toStdString();
                       // The message has to be in the program's own words, without the JSON
                       // library's exception text passed through.
                       EXPECT_FALSE(text.contains(QStringLiteral("json.exception"))) << text.toStdString();
                       box->close();
                   }});
        // A failed open must leave the loaded panel in place, which also gives the next case the
        // same start.
        EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("Sample Panel"));
    }
}

} // namespace
