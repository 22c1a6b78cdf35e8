// The property panels' "..." buttons with their dialogs answered OK: each
// button's result lands in the field of its own row and nowhere else.
#include "PanelTable.h"
#include "WorkbenchFixture.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/widgets/PnImageButtonObj.h"
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/widgets/PnProgressObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/widgets/PnVuMeterObj.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/EditGradientWin.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/ObjActionsSetupWin.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnSettingsForms.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Marker painted over the shown canvas before an edit. The objects start at 10 or further in, so
// pixel (0, 0) loses this colour only when the canvas is drawn again.
constexpr pn::Argb kMagenta = 0xFFFF00FF;

// Fixture for clicking through dialogs without a user. A test queues a handler with onNext(), then
// clicks; the dialog that opens is passed to the handler, which reads it, fills it in and presses
// OK. Around the click the tests compare saved forms of the object, so a stray write to another
// field shows up as an extra changed path. Queue first and click second: the handler must be
// waiting when the dialog opens.
class PanelDialogs : public pntest::WorkbenchTest {
protected:
    // A disabled button ignores click(), which would leave the queued handler unused and the cause
    // unclear, hence the check for it. A failed ASSERT leaves only this helper; the calling test
    // carries on.
    void click(const char *name)
    {
        auto *button = control<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    // Queues a handler for the next dialog, checked to be of the kind given.
    template <class Form, class Fn>
    void onNext(Fn fn)
    {
        // The callable is captured by value because it runs later, after onNext() has returned.
        // With the wrong kind of dialog the ASSERT returns before the callable touches it.
        dialogs.DialogHandlers.push_back([fn](QDialog &d) {
            auto *form = dynamic_cast<Form *>(&d);
            ASSERT_NE(form, nullptr) << d.windowTitle().toStdString();
            fn(*form);
        });
    }
    // Goes through the text field instead of setting the colour directly, so the dialog's parsing
    // is exercised as well. Return commits the text before OK is pressed.
    static void chooseColor(TColorSelectForm &form, const QString &text)
    {
        form.e_color->clear();
        QTest::keyClicks(form.e_color, text);
        QTest::keyClick(form.e_color, Qt::Key_Return);
        form.btn_ok->click();
    }
};

} // namespace

TEST_F(PanelDialogs, APickedVariableIsWrittenAndTheCanvasRepaints)
{
    // Two names are offered so that the handler has to make a real choice.
    module->VariableNames = {QStringLiteral("mem"), QStringLiteral("cpu")};
    struct Case {
        TPnCustomObject *object;
        bool doubleClick;
    };
    const Case cases[] = {
        {addObject<TPnProgressObject>(10, 10, 200, 40), false},
        {addObject<TPnSliderObject>(10, 100, 200, 40), false},
        {addObject<TPnPercentageCircleObject>(300, 10, 150, 150), false},
        {addObject<TPnPercentageCircleObject>(300, 200, 150, 150), true},
        {addObject<TPnVuMeterObject>(500, 10, 200, 120), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object->ClassName().toStdString() + (c.doubleClick ? " double-click" : " button"));
        selectObject(c.object);
        // Taken after the object is selected, so anything written while the panel loads is not
        // counted as the dialog's doing.
        const pntest::FlatJson before = pntest::savedForm(*c.object);
        // This too must follow the selection, or a repaint caused by selecting would wipe the
        // marker and leave nothing to detect.
        window->pBox->Bitmap.fill(kMagenta);
        onNext<TVariablesForm>([](TVariablesForm &picker) {
            const auto found = picker.VariablesListBox->findItems(QStringLiteral("cpu"), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            picker.VariablesListBox->setCurrentItem(found.constFirst());
            picker.btn_ok->click();
        });
        if (c.doubleClick)
            QTest::mouseDClick(control<QLineEdit>("e_variable"), Qt::LeftButton);
        else
            click("btn_variable");
        // An empty queue proves that a dialog really opened and took the handler.
        EXPECT_TRUE(dialogs.DialogHandlers.empty()) << "the dialog was not opened";
        // Exactly one path may differ, and it has to be the variable's. A panel that wrote back
        // another row with a changed value would raise the count.
        const std::set<std::string> changed = pntest::changedPaths(before, pntest::savedForm(*c.object));
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_TRUE(changed.begin()->ends_with("variable")) << *changed.begin();
        EXPECT_EQ(control<QLineEdit>("e_variable")->text(), QStringLiteral("cpu"));
        EXPECT_NE(window->pBox->Bitmap.pixel(0, 0), kMagenta) << "the canvas was not repainted";
    }
    // Reads two of the objects directly, so the check does not rest on the saved form alone.
    EXPECT_EQ(static_cast<TPnProgressObject *>(cases[0].object)->Variable, QStringLiteral("cpu"));
    EXPECT_EQ(static_cast<TPnVuMeterObject *>(cases[4].object)->Variable, QStringLiteral("cpu"));
}

// Every colour "..." of every panel: the colour chosen in the dialog does
// to the object exactly what choosing it in the row's own box does.
TEST_F(PanelDialogs, EveryColourButtonSetsExactlyTheFieldOfItsOwnBox)
{
    const char *kinds[] = {"TPnLabelObject",       "TPnImageObject",    "TPnGridLayoutObject", "TPnLayoutObject",
                           "TPnShapeObject",       "TPnSliderObject",   "TPnProgressObject",   "TPnPercentageCircleObject",
                           "TPnImageButtonObject", "TPnButtonObject",   "TPnPageControlObject", "TPnIconButtonObject",
                           "TPnLedObject",         "TPnVuMeterObject",  "TPnGraphObject"};
    // The alpha of 0x7F matters: a path that dropped it or forced the colour opaque would store a
    // different value.
    const pn::Argb chosen = 0x7F1A2B3C;
    int buttons = 0;
    for (const char *kind : kinds) {
        SCOPED_TRACE(kind);
        const QString className = QString::fromLatin1(kind);
        // One object edited through the button, a twin through the box.
        std::unique_ptr<TPnCustomObject> object = CreatePnObject(kind, window->Project().ProjectData.get());
        std::unique_ptr<TPnCustomObject> twin = CreatePnObject(kind, window->Project().ProjectData.get());
        ASSERT_TRUE(object && twin);
        // The panels are declared after the objects they attach to, so they are destroyed first
        // and do not outlive them.
        std::unique_ptr<TPnSettingsForm> panel = CreateSettingsForm(className, *module);
        std::unique_ptr<TPnSettingsForm> twinPanel = CreateSettingsForm(className, *module);
        panel->AttachObject(object.get(), nullptr);
        twinPanel->AttachObject(twin.get(), nullptr);

        for (TPnColorBox *box : panel->Container->findChildren<TPnColorBox *>()) {
            SCOPED_TRACE(box->objectName().toStdString());
            QPushButton *button = nullptr;
            // The button is recognised by its caption among the children of the box's parent. If
            // several matched, the last one would be used, so a row should hold a single "..."
            // button.
            for (QPushButton *b : box->parentWidget()->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("..."))
                    button = b;
            ASSERT_NE(button, nullptr) << "a colour box without its \"...\"";
            ++buttons;
            const pntest::FlatJson before = pntest::savedForm(*object);
            const pntest::FlatJson twinBefore = pntest::savedForm(*twin);
            const pn::Argb old = box->color();
            pn::Argb shown = 0;
            // The dialog's opening colour is copied out before chooseColor() changes it, then
            // compared with the row's colour read before the click.
            onNext<TColorSelectForm>([&shown](TColorSelectForm &form) {
                shown = form.PanelColor();
                chooseColor(form, QStringLiteral("#7F1A2B3C"));
            });
            button->click();
            EXPECT_EQ(shown, old) << "the dialog opens on the row's colour";
            EXPECT_EQ(box->color(), chosen);

            // The twin gets the same colour through its own box, which gives the reference result
            // without naming the fields each row should write.
            twinPanel->Control<TPnColorBox>(box->objectName())->setColor(chosen);
            const std::set<std::string> changed = pntest::changedPaths(before, pntest::savedForm(*object));
            // Also catches two rows wired to the same field: the second would find the colour
            // already stored and change nothing.
            EXPECT_FALSE(changed.empty());
            // Comparing the sets of paths catches a button that writes too much or to the wrong
            // field; the loop below then compares the values stored there.
            EXPECT_EQ(changed, pntest::changedPaths(twinBefore, pntest::savedForm(*twin)));
            const pntest::FlatJson after = pntest::savedForm(*object);
            const pntest::FlatJson twinAfter = pntest::savedForm(*twin);
            for (const std::string &path : changed)
                EXPECT_EQ(after.at(path), twinAfter.at(path)) << path;
        }
    }
    // Without this the test would pass even if the panels yielded no colour boxes and the inner
    // loop did not run.
    EXPECT_GT(buttons, 30);
    EXPECT_TRUE(dialogs.DialogHandlers.empty());
}

TEST_F(PanelDialogs, ActionButtonsStoreTheScriptInTheirOwnFieldOnly)
{
    TPnCustomObject *objects[] = {addObject<TPnButtonObject>(10, 10, 100, 50), addObject<TPnIconButtonObject>(200, 10, 100, 50),
                                  addObject<TPnImageButtonObject>(400, 10, 100, 50)};
    for (TPnCustomObject *object : objects) {
        SCOPED_TRACE(object->ClassName().toStdString());
        // The two scripts differ so that a button opening the other one's text is noticed. They
        // are set before the selection, which loads them into the panel.
        object->ActionsOn = QStringLiteral("RUN on");
        object->ActionsOff = QStringLiteral("RUN off");
        selectObject(object);
        control<QCheckBox>("cb_toggle")->setChecked(true); // enables "(OFF) Actions"

        // Taken after the toggle is switched on, so that change is not counted below.
        const pntest::FlatJson before = pntest::savedForm(*object);
        QString shown;
        onNext<TObjActionsSetupForm>([&shown](TObjActionsSetupForm &form) {
            shown = form.mActions->toPlainText();
            form.mActions->setPlainText(QStringLiteral("PLAY a\nWEB b"));
            form.btn_ok->click();
        });
        click("btn_actions_on");
        EXPECT_EQ(shown, QStringLiteral("RUN on"));
        // The text is entered with a bare "\n" and stored with "\r\n".
        EXPECT_EQ(object->ActionsOn, QStringLiteral("PLAY a\r\nWEB b"));
        EXPECT_EQ(object->ActionsOff, QStringLiteral("RUN off"));
        EXPECT_EQ(pntest::changedPaths(before, pntest::savedForm(*object)).size(), 1u);

        onNext<TObjActionsSetupForm>([&shown](TObjActionsSetupForm &form) {
            shown = form.mActions->toPlainText();
            form.mActions->setPlainText(QStringLiteral("MUTE"));
            form.btn_ok->click();
        });
        click("btn_actions_off");
        EXPECT_EQ(shown, QStringLiteral("RUN off"));
        EXPECT_EQ(object->ActionsOff, QStringLiteral("MUTE"));
        EXPECT_EQ(object->ActionsOn, QStringLiteral("PLAY a\r\nWEB b"));
        // Still measured against the snapshot from before the first dialog, so the expected 2 is
        // the sum of both edits: the on script and the off script.
        EXPECT_EQ(pntest::changedPaths(before, pntest::savedForm(*object)).size(), 2u);
    }
    EXPECT_TRUE(dialogs.DialogHandlers.empty());
}

// The gradient "..." of a gradient fill: the dialog edits that fill's
// gradient, the row's colour box takes its first colour, and a second fill
// of the same object keeps everything.
TEST_F(PanelDialogs, GradientButtonEditsItsOwnFillAndItsBoxTakesTheFirstColour)
{
    auto *label = addObject<TPnLabelObject>(10, 10, 100, 40);
    auto *layout = addObject<TPnLayoutObject>(10, 100, 100, 40);
    auto *button = addObject<TPnButtonObject>(200, 10, 100, 50);
    auto *slider = addObject<TPnSliderObject>(200, 100, 200, 40);
    struct Case {
        TPnCustomObject *object;
        const char *kindButton;
        const char *colorBox;
        PnFill *fill;
        PnFill *other; // another fill of the object, or null
    };
    // Button and slider appear twice with their fills swapped, so each fill is once the one edited
    // and once the one that must stay as it was.
    const Case cases[] = {
        {label, "btn_fill_kind", "cb_fill_color", &label->Fill, nullptr},
        {layout, "btn_fill_kind", "cb_fill_color", &layout->Fill, nullptr},
        {button, "btn_fill_kind", "cb_fill_color", &button->Fill, &button->FillOn},
        {button, "btn_fill_kind_on", "cb_fill_color_on", &button->FillOn, &button->Fill},
        {slider, "btn_fill_kind", "cb_fill_color", &slider->Fill, &slider->FillSlider},
        {slider, "btn_slider_fill_kind", "cb_slider_fill_color", &slider->FillSlider, &slider->Fill},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.object->ClassName().toStdString()) + " " + c.kindButton);
        selectObject(nullptr); // a slider's panel writes back as it closes
        for (PnFill *fill : {c.fill, c.other}) {
            // Label and layout have no second fill in this table, so the null entry is passed
            // over.
            if (!fill)
                continue;
            fill->Kind = TPnBrushKind::Gradient;
            fill->Color = 0xFF101010;
            // The colours tell the sources apart: 0xFF202020 can only come from the gradient under
            // test, 0xFF303030 from the other fill and 0xFF101010 from a plain colour.
            fill->Gradient.Color = fill == c.fill ? 0xFF202020 : 0xFF303030;
            fill->Gradient.Color1 = 0xFF404040;
        }
        // A copy, because the pointer leads to the live fill, which would compare equal to itself
        // after an unwanted change. The default value stands in for null and is not read.
        const PnFill otherBefore = c.other ? *c.other : PnFill();
        selectObject(c.object);
        pn::Argb shown = 0;
        onNext<TEditGradientForm>([&shown](TEditGradientForm &form) {
            shown = form.cb_color1->color();
            form.cb_color1->setColor(0xFF00AA00);
            form.cb_color2->setColor(0xFF0000BB);
            form.btn_ok->click();
        });
        click(c.kindButton);
        EXPECT_EQ(shown, 0xFF202020u) << "the dialog opened on another fill's gradient";
        EXPECT_EQ(c.fill->Gradient.Color, 0xFF00AA00u);
        EXPECT_EQ(c.fill->Gradient.Color1, 0xFF0000BBu);
        // The plain colour moves from 0xFF101010 to the gradient's new first colour, while the
        // kind must remain Gradient.
        EXPECT_EQ(c.fill->Color, 0xFF00AA00u);
        EXPECT_EQ(c.fill->Kind, TPnBrushKind::Gradient);
        EXPECT_EQ(control<TPnColorBox>(c.colorBox)->color(), 0xFF00AA00u);
        if (c.other) {
            EXPECT_EQ(c.other->Color, otherBefore.Color);
            EXPECT_EQ(c.other->Gradient.Color, otherBefore.Gradient.Color);
            EXPECT_EQ(c.other->Gradient.Color1, otherBefore.Gradient.Color1);
        }
    }
    EXPECT_TRUE(dialogs.DialogHandlers.empty());
}
