// The recurring rows of the property panels in the running designer: key
// capture, colour copy and paste, the "..." buttons, pictures, pages, and
// the alignment, position and lifetime faults they once had.
#include "WorkbenchFixture.h"
#include "common/PnKeys.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnContainerSettingsForms.h"
#include "designer/workbench/PnKeyField.h"
#include "designer/workbench/PnSettingsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// Fixture for working the rows of an open property panel. Selecting an object opens its panel, the
// tests then act on the controls by name, and the result is read from the object's own fields.
// Dialogs, menus and file choices are answered from queues that have to be filled before the
// action; where a queue is left empty, the tests expect the dialog to end as cancelled. Values set
// directly on an object reach the rows only with a new selection or a refresh.
class PanelRows : public pntest::WorkbenchTest {
protected:
    void click(const char *name)
    {
        auto *button = control<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // Runs the colour menu of a box and picks one of its items.
    void colorMenu(const char *box, const char *item)
    {
        // Queued before the signal below is emitted, since the menu asks for its handler while it
        // runs. If no action bears the name, nothing is triggered, so callers check the outcome.
        dialogs.MenuHandlers.push_back([item](QMenu &menu) {
            for (QAction *action : menu.actions())
                if (action->objectName() == QLatin1String(item))
                    action->trigger();
        });
        // Emitting the signal stands in for a right click at that point of the box.
        emit control<TPnColorBox>(box)->customContextMenuRequested(QPoint(2, 2));
    }
    // Callers tell pictures apart by their size alone, so each gets its own. The file lands in the
    // test's temporary folder.
    QString writePng(const QString &name, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::green);
        const QString path = QDir(dir.path()).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

} // namespace

TEST_F(PanelRows, KeyFieldCapturesModifiersAndKeyAndClearEmptiesIt)
{
    auto *button = addObject<TPnButtonObject>(10, 10, 100, 50);
    selectObject(button);
    auto *field = control<TPnKeyField>("e_key_c");
    ASSERT_NE(field, nullptr);
    field->setFocus();

    // Events as a keyboard sends them: each modifier goes down on its own.
    const auto press = [field](int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = QString()) {
        // The event's modifiers are the keys already held, so the first Ctrl press carries none
        // and the Shift press after it carries Ctrl.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(field, &event);
    };
    press(Qt::Key_Control);
    EXPECT_EQ(field->text(), QStringLiteral("[CTRL]"));
    press(Qt::Key_Shift, Qt::ControlModifier);
    press(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    // The two modifiers came in separate events, so the field has to gather them until F5
    // completes the combination.
    EXPECT_EQ(field->text(), QStringLiteral("[CTRL][SHIFT] + F5"));
    EXPECT_EQ(button->CommandKey, QStringLiteral("[CTRL][SHIFT] + F5"));

    click("btn_keyon_clear");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(button->CommandKey, QString());

    // Tab is a key like any other here, and a shifted symbol is the key it
    // is typed with.
    TPnKeys names;
    // Qt would normally use Tab to move on to the next widget, so the field must take the key
    // itself. The focus check below confirms that it did.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->text(), names.KeyName(QStringLiteral("0x09")));
    EXPECT_TRUE(field->hasFocus());
    press(Qt::Key_Shift);
    // Qt reports Key_Exclam with the text "!", yet the stored name must be the one TPnKeys gives
    // for code 0x31, with Shift kept as a modifier.
    press(Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!"));
    EXPECT_EQ(button->CommandKey, QStringLiteral("[SHIFT] + ") + names.KeyName(QStringLiteral("0x31")));
    // Held modifiers repeat; a repeat must not switch them off again.
    press(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    // The last argument marks the event as an auto-repeat, as sent while Shift is held down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true);
    QCoreApplication::sendEvent(field, &repeat);
    EXPECT_EQ(button->CommandKey, QStringLiteral("[SHIFT] + A"));

    // A reload shows the stored key, not modifiers left over in the field.
    button->CommandKey = QStringLiteral("F2");
    // The refresh has to reuse the existing controls, as the test goes on using the same field
    // pointer.
    window->RefreshPropertyPanel();
    EXPECT_EQ(field->text(), QStringLiteral("F2"));
}

TEST_F(PanelRows, KeyOffRowAndOffActionsFollowToggle)
{
    auto *button = addObject<TPnButtonObject>(10, 10, 100, 50);
    button->CommandKeyOff = QStringLiteral("F9");
    selectObject(button);
    // The stored key is loaded and shown even while the row is disabled.
    EXPECT_EQ(control<QLineEdit>("e_key_off")->text(), QStringLiteral("F9"));
    EXPECT_FALSE(control<QLineEdit>("e_key_off")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("btn_actions_off")->isEnabled());
    control<QCheckBox>("cb_toggle")->setChecked(true);
    EXPECT_TRUE(control<QLineEdit>("e_key_off")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("btn_actions_off")->isEnabled());
    control<QCheckBox>("cb_toggle")->setChecked(false);
    EXPECT_FALSE(control<QPushButton>("btn_actions_off")->isEnabled());

    // A cancelled action dialog leaves the text as it was.
    button->ActionsOn = QStringLiteral("VAR a=1");
    // No handler is queued, so the dialog comes back without OK.
    click("btn_actions_on");
    EXPECT_EQ(button->ActionsOn, QStringLiteral("VAR a=1"));
}

TEST_F(PanelRows, AlignAllIsKeptAndShownAsNoEntryAfterEveryLoad)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    selectObject(label);
    auto *align = control<QComboBox>("cb_align");
    align->setCurrentIndex(2);
    EXPECT_EQ(label->Align, alBottom);

    // Another part of the designer aligns it All and refreshes the panel:
    // the combo must not keep "Bottom", or the next edit writes it back.
    label->Align = alAll;
    window->RefreshPropertyPanel();
    // Index -1 is the combo's state of no selection, as alAll has no entry of its own.
    EXPECT_EQ(align->currentIndex(), -1);
    // A change in one row may write others back too. With the combo at -1 the alignment must be
    // left alone, not overwritten from the empty choice.
    control<QSpinBox>("e_m_top")->setValue(5);
    EXPECT_EQ(label->Align, alAll);
    EXPECT_EQ(label->MarginTop, 5);
}

TEST_F(PanelRows, NegativePositionsLoadAndSurviveOtherEdits)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    // Set before the selection, so the spin boxes load negative numbers. A box with a minimum of 0
    // would turn -25 into 0.
    label->SetBounds(-25, -40, 100, 40);
    selectObject(label);
    EXPECT_EQ(control<QSpinBox>("e_left")->value(), -25);
    EXPECT_EQ(control<QSpinBox>("e_top")->value(), -40);
    // Editing the width must not carry a limited left or top back into the object.
    control<QSpinBox>("e_width")->setValue(120);
    EXPECT_EQ(label->Left, -25);
    EXPECT_EQ(label->Top, -40);
    control<QSpinBox>("e_top")->setValue(-60);
    EXPECT_EQ(label->Top, -60);
}

TEST_F(PanelRows, APanelFreedByItsOwnChangeCallbackStopsSafely)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    selectObject(label);
    // As a tree rebuild that selects anew would: the callback replaces the panel.
    int calls = 0;
    // OpenPropertyPanel() replaces the panel while a click handler of the old one is still running
    // further up the stack.
    panel()->OnObjectChange = [this, &calls](QObject *) {
        ++calls;
        window->OpenPropertyPanel();
    };
    // A QPointer turns null when its widget is destroyed, which lets the test watch the old rows
    // without touching freed memory.
    QPointer<QWidget> oldRows = panel()->Container.data();
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto *form = dynamic_cast<TColorSelectForm *>(&d);
        ASSERT_NE(form, nullptr);
        form->SelectedColor = 0xFF123456;
        form->accept();
    });
    // By the time this returns, the dialog has been accepted, the colour written and the callback
    // has replaced the panel.
    control<QPushButton>("btn_fill_color")->click(); // a handler that writes back after the dialog
    EXPECT_EQ(calls, 1);
    ASSERT_NE(panel(), nullptr);
    EXPECT_NE(panel()->Container.data(), oldRows.data());
    // A deferred delete waits for the event loop, which does not run here, so it is delivered by
    // hand. Deleting the rows at once would free the button inside its own click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldRows.isNull()) << "the old rows are freed once the handler is done";
}

TEST_F(PanelRows, ClosingAPanelNeverWritesIntoItsObject)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    label->Name = QStringLiteral("kept");
    selectObject(label);
    auto *name = control<QLineEdit>("e_name");
    name->setFocus();
    // Return is not pressed, so the edit is still open when the panel closes.
    QTest::keyClicks(name, QStringLiteral("typed"));
    int calls = 0;
    panel()->OnObjectChange = [&calls](QObject *) { ++calls; };
    // The object goes first (as Delete frees it), then the panel closes with
    // the edit still focused: its "editing finished" must reach nothing.
    window->SetSelected(nullptr);
    // From here on the label pointer must not be used, which is why the checks look only at the
    // callback count and the panel.
    window->Project().RemoveObject(label);
    // With nothing selected this closes the old panel and opens no new one, so panel() is null
    // afterwards.
    window->OpenPropertyPanel();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(PanelRows, ColorMenuCopiesAndPastesColorText)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    // One colour has a name and the other has not: white is copied as "White", the second as
    // hexadecimal text with its alpha first.
    label->TextColor = 0xFFFFFFFF;
    label->Stroke.Color = 0x80123456;
    selectObject(label);
    QClipboard *clipboard = QGuiApplication::clipboard();

    colorMenu("cb_color_box", "MenuItemCopy");
    EXPECT_EQ(clipboard->text(), QStringLiteral("White"));
    colorMenu("cb_stroke_color", "MenuItemCopy");
    EXPECT_EQ(clipboard->text(), QStringLiteral("#80123456"));
    EXPECT_EQ(dialogs.MenusShown.last(), QStringLiteral("PopupMenuColor"));

    clipboard->setText(QStringLiteral("Red"));
    colorMenu("cb_fill_color", "MenuItemPaste");
    EXPECT_EQ(label->Fill.Color, 0xFFFF0000u);
    // Pasting into the fill's box also sets the gradient's first colour, so the two stay in step.
    EXPECT_EQ(label->Fill.Gradient.Color, 0xFFFF0000u);

    // Text that is no colour must bring up the message and leave the white text colour in place.
    clipboard->setText(QStringLiteral("no colour"));
    colorMenu("cb_color_box", "MenuItemPaste");
    EXPECT_EQ(dialogs.Messages.last(), QStringLiteral("Wrong color format."));
    EXPECT_EQ(label->TextColor, 0xFFFFFFFFu);
}

TEST_F(PanelRows, FillKindButtonEditsTheGradientOrLoadsAPicture)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    // The kind is set before the selection, as the panel decides on loading which "..." buttons
    // are enabled.
    label->Fill.Kind = TPnBrushKind::Gradient;
    label->Fill.Color = 0xFF000000;
    label->Fill.Gradient.Color = 0xFF00FF00;
    selectObject(label);
    ASSERT_TRUE(control<QPushButton>("btn_fill_kind")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("btn_frame_kind")->isEnabled());
    // No handler is queued, so the gradient is not edited, yet the row still takes its first
    // colour: 0xFF000000 becomes 0xFF00FF00.
    click("btn_fill_kind");
    EXPECT_EQ(control<TPnColorBox>("cb_fill_color")->color(), 0xFF00FF00u);
    EXPECT_EQ(label->Fill.Color, 0xFF00FF00u);

    // Choosing "Image" as the frame kind enables its "..."; the picture
    // chosen there becomes the frame's, through the "Image" dialog.
    control<QComboBox>("cb_stroke_kind")->setCurrentIndex(2);
    EXPECT_EQ(label->Stroke.Kind, TPnBrushKind::Bitmap);
    ASSERT_TRUE(control<QPushButton>("btn_frame_kind")->isEnabled());
    // The answer must be queued before the click, because the file dialog is asked during it.
    dialogs.FileAnswers.push_back(writePng(QStringLiteral("frame.png"), QSize(4, 3)));
    click("btn_frame_kind");
    EXPECT_EQ(dialogs.FileRequests.last().Title, QStringLiteral("Image"));
    EXPECT_EQ(dialogs.FileRequests.last().Filter, QStringLiteral("PNG|*.png|JPG|*.jpg|All|*.*"));
    // 4x3 is the size of the file just written, so this picture came from it.
    EXPECT_EQ(label->Stroke.Bitmap.image().size(), QSize(4, 3));
}

TEST_F(PanelRows, PictureButtonsLoadKeepOnBadFileAndClear)
{
    auto *image = addObject<TPnImageObject>(10, 10, 100, 40);
    selectObject(image);
    dialogs.FileAnswers.push_back(writePng(QStringLiteral("a.png"), QSize(5, 6)));
    click("btn_image");
    EXPECT_EQ(image->Bitmap.image().size(), QSize(5, 6));

    // The name ends like a picture's but the content is none, so the load fails on reading the
    // data and not for want of a file.
    const QString bad = QDir(dir.path()).filePath(QStringLiteral("bad.png"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the bytes to disk before the panel opens the file.
    file.close();
    dialogs.FileAnswers.push_back(bad);
    click("btn_image");
    // The 5x6 picture loaded earlier has to survive the failed load.
    EXPECT_EQ(image->Bitmap.image().size(), QSize(5, 6));
    EXPECT_TRUE(dialogs.Messages.last().contains(QStringLiteral("bad.png")));

    click("btn_image"); // cancelled
    EXPECT_EQ(image->Bitmap.image().size(), QSize(5, 6));

    auto *icon = addObject<TPnIconButtonObject>(200, 10, 100, 40);
    // Both pictures are filled so that clearing one shows whether the other is left alone. Their
    // pixels are never set; only isEmpty() is asked.
    icon->BitmapOn.setImage(QImage(3, 3, QImage::Format_ARGB32));
    icon->BitmapOff.setImage(QImage(3, 3, QImage::Format_ARGB32));
    selectObject(icon);
    click("btn_on_clear");
    EXPECT_TRUE(icon->BitmapOn.isEmpty());
    EXPECT_FALSE(icon->BitmapOff.isEmpty());
}

TEST_F(PanelRows, TextButtonAndDoubleClickOpenTheTextDialog)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    selectObject(label);
    // Builds a dialog handler. The text is captured by copy because the handler runs after this
    // lambda has returned. The cast is unchecked, so use it only where the text dialog is the next
    // to open.
    const auto answer = [](const QString &text) {
        return [text](QDialog &dialog) {
            auto &form = static_cast<TEditTextForm &>(dialog);
            form.MemoText->setPlainText(text);
            form.btn_ok->click();
        };
    };
    dialogs.DialogHandlers.push_back(answer(QStringLiteral("from button")));
    click("btn_text_edit");
    EXPECT_EQ(label->Text, QStringLiteral("from button"));
    dialogs.DialogHandlers.push_back(answer(QStringLiteral("from {var}")));
    QTest::mouseDClick(control<QLineEdit>("e_text"), Qt::LeftButton);
    // The braces must be stored as typed, with no variable put in their place.
    EXPECT_EQ(label->Text, QStringLiteral("from {var}"));
    // Cancel keeps the text.
    QTest::mouseDClick(control<QLineEdit>("e_text"), Qt::LeftButton);
    EXPECT_EQ(label->Text, QStringLiteral("from {var}"));
}

TEST_F(PanelRows, PageControlAddsPagesAndSwitchesByTheList)
{
    auto *pages = addObject<TPnPageControlObject>(10, 10, 300, 200);
    selectObject(pages);
    auto *list = control<QListWidget>("lb_pages");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0);
    click("btn_add");
    click("btn_add");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Page(0)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Page(1)"));
    // The page added last becomes the active one, although the list has no current row.
    EXPECT_EQ(pages->ActivePage(), 1);
    EXPECT_EQ(list->currentRow(), -1);
    // The tree was rebuilt with the pages under the page control.
    QTreeWidgetItem *node = window->PN_Project_View->topLevelItem(0)->child(0);
    EXPECT_EQ(node->childCount(), 2);

    // A click with no line selected changes nothing.
    static_cast<TPnPageControlSettingsForm *>(panel())->lb_pagesClick();
    EXPECT_EQ(pages->ActivePage(), 1);
    // A list receives its mouse events in the viewport, and visualItemRect() uses the viewport's
    // coordinates, so the click lands on the first line.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(pages->ActivePage(), 0);
    // Switching has to show the chosen page and hide the one that was active before.
    EXPECT_TRUE(pages->PageAt(0)->Visible);
    EXPECT_FALSE(pages->PageAt(1)->Visible);
}
