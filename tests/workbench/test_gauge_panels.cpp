// The gauge and graph panels: every control edits exactly its own field,
// filling a panel changes nothing, typed numbers keep to each box's range,
// and the progress bar and slider panels write back when they close, but
// never into an object that is gone.
#include "PanelTable.h"
#include "WorkbenchFixture.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnShapeObj.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/widgets/PnLedObj.h"
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/widgets/PnProgressObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/widgets/PnVuMeterObj.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnSettingsForms.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

using pntest::PanelRow;

namespace {

// Joins two row tables, left rows first. The left side is taken by value, so calls chain without
// changing their inputs. The order matters because the rows are later poked one after another on
// the same object.
std::vector<PanelRow> operator+(std::vector<PanelRow> a, const std::vector<PanelRow> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rows that all six panel cases start with. A row pairs a control's object name with the exact set
// of saved paths that one edit of it must change.
std::vector<PanelRow> geometryRows()
{
    return {{"e_name", {"name"}},           {"e_top", {"top"}},
            {"e_left", {"left"}},           {"e_height", {"height"}},
            {"e_width", {"width"}},         {"cb_align", {"align"}},
            {"e_m_top", {"margin_top"}},    {"e_m_left", {"margin_left"}},
            {"e_m_right", {"margin_right"}}, {"e_m_bottom", {"margin_bottom"}}};
}

std::vector<PanelRow> frameAndFillRows(bool fillColorIntoGradient = false)
{
    std::set<std::string> fillColor{"fill.color"};
    if (fillColorIntoGradient)
        fillColor.insert("fill.gradient.color");
    return {{"e_corner_r", {"corner_radius"}}, {"cb_stroke_color", {"stroke.color"}},
            {"e_thickness", {"stroke.thickness"}}, {"cb_stroke_kind", {"stroke.kind"}},
            {"cb_dash", {"stroke.dash"}},          {"cb_fill_color", fillColor},
            {"cb_fill_kind", {"fill.kind"}}};
}

// Shared by the progress bar and the slider. The path strings are compared with the keys of the
// saved form letter for letter, so they must keep the spelling used there, "hight_value_color"
// included.
std::vector<PanelRow> barSettingsRows()
{
    return {{"e_variable", {"variable"}},       {"e_min", {"min"}},
            {"e_max", {"max"}},                 {"e_med_value", {"medium_value"}},
            {"e_high_value", {"high_value"}},   {"e_bar_margin", {"margin_bar"}},
            {"cb_style", {"style"}},            {"cc_bar_color", {"bar_color"}},
            {"cc_bar_low", {"low_value_color"}}, {"cc_bar_med", {"med_value_color"}},
            {"cc_bar_high", {"hight_value_color"}}};
}

// Builds the rows for one group of font controls. The suffix tells two groups on one panel apart:
// "" gives e_text_size and "_on" gives e_text_size_on. The colour has its own parameter because
// its path does not lie under the font's.
std::vector<PanelRow> fontRows(const std::string &suffix, const std::string &font, const std::string &color)
{
    // The four style boxes share one saved path. Their rows therefore prove that the style field
    // changed, not which of its flags did.
    const std::string style = font + ".style";
    return {{"e_text_size" + suffix, {font + ".size"}}, {"cb_bold" + suffix, {style}},
            {"cb_italic" + suffix, {style}},            {"cb_strike_out" + suffix, {style}},
            {"cb_underline" + suffix, {style}},         {"cb_color_box" + suffix, {color}}};
}

// One panel to check. The class name creates both the object and its settings form, so the two
// belong together.
struct PanelCase {
    const char *className;
    // Poked in this order on one object that is not reset in between, so a row starts from the
    // values that earlier rows left behind.
    std::vector<PanelRow> rows;
    // Controls of fields the file never holds, checked by hand.
    std::vector<std::string> unsaved;
};

// The expected wiring of each panel. A control added to one of these panels needs a row here, or
// its name in the unsaved list, or the completeness check fails. The same control name can mean
// different paths: e_end_angle writes end_angle on the circle but arc_length on the VU meter.
const std::vector<PanelCase> &panelCases()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<PanelCase> cases{
        {"TPnProgressObject", geometryRows() + barSettingsRows() + frameAndFillRows(), {}},
        {"TPnSliderObject",
         geometryRows() + barSettingsRows() + frameAndFillRows() +
             std::vector<PanelRow>{{"cc_lines_color", {"sliderline_color"}},
                                   {"cb_slider_stroke_corner", {"corner_radius_slider"}},
                                   {"cb_slider_stroke_color", {"stroke_slider.color"}},
                                   {"e_slider_stroke_thickness", {"stroke_slider.thickness"}},
                                   {"cb_slider_stroke_kind", {"stroke_slider.kind"}},
                                   {"cb_slider_stroke_dash", {"stroke_slider.dash"}},
                                   {"cb_slider_fill_color", {"fill_slider.color"}},
                                   {"cb_slider_fill_kind", {"fill_slider.kind"}}},
         {}},
        {"TPnPercentageCircleObject",
         geometryRows() + frameAndFillRows() +
             std::vector<PanelRow>{{"e_variable", {"variable"}},
                                   {"e_caption", {"text"}},
                                   {"e_bar_thickness", {"thickness"}},
                                   {"e_min", {"min_value"}},
                                   {"e_max", {"max_value"}},
                                   {"e_start_angle", {"start_angle"}},
                                   {"e_end_angle", {"end_angle"}},
                                   {"e_unit", {"unit"}},
                                   {"cb_dash_bg", {"astroke.dash"}},
                                   {"cb_stroke_color_bg", {"astroke.color"}},
                                   {"cb_stroke_color_bar", {"bar_color"}}} +
             fontRows("", "font", "textcolor") + fontRows("_on", "value_font", "valuecolor"),
         {"e_value"}},
        {"TPnVuMeterObject",
         geometryRows() + frameAndFillRows(true) +
             std::vector<PanelRow>{{"e_variable", {"variable"}},
                                   {"e_start_angle", {"start_angle"}},
                                   {"e_end_angle", {"arc_length"}},
                                   {"e_min", {"min_value"}},
                                   {"e_max", {"max_value"}},
                                   {"e_offset_x", {"center_offset_x"}},
                                   {"e_offset_y", {"center_offset_y"}},
                                   {"e_arrow_width", {"arrow_stroke.thickness"}},
                                   {"e_arrow_length", {"arrow_length"}},
                                   {"cb_arrow_color", {"arrow_stroke.color"}},
                                   {"cb_arrow_kind", {"arrow_stroke.kind"}},
                                   {"cb_arrow_dash", {"arrow_stroke.dash"}}},
         {"e_test_Value"}},
        {"TPnLedObject",
         geometryRows() + frameAndFillRows() +
             std::vector<PanelRow>{{"cb_off_color", {"led_background_color"}},
                                   {"cb_on_color", {"led_ccolor"}},
                                   {"e_led_width", {"led_width"}},
                                   {"e_digits", {"digits"}},
                                   {"e_stroke_width", {"stroke_width"}},
                                   {"e_spacing", {"led_spacing"}}},
         {}},
        {"TPnGraphObject",
         geometryRows() + frameAndFillRows() +
             std::vector<PanelRow>{{"e_max_value", {"max_value"}},
                                   {"cb_y_labels", {"show_y_axis"}},
                                   {"cb_x_labels", {"show_x_axis"}},
                                   {"cb_value_marker", {"show_value_marker"}},
                                   {"cb_axstyle_color", {"axis_stroke.color"}},
                                   {"e_axstyle_thick", {"axis_stroke.thickness"}},
                                   {"cb_axstyle_kind", {"axis_stroke.kind"}},
                                   {"cb_axstyle_dash", {"axis_stroke.dash"}},
                                   {"cb_wraptext", {"wrap_text"}}} +
             fontRows("", "label_font", "label_color"),
         {}},
    };
    return cases;
}

// Reads the value that the saved form does not show, for the two classes whose cases list an
// unsaved control. Another class with such a control needs its own branch here, since the test
// compares this result with the control's box.
int unsavedValue(TPnCustomObject &object)
{
    if (auto *vu = dynamic_cast<TPnVuMeterObject *>(&object))
        return vu->Value;
    if (auto *circle = dynamic_cast<TPnPercentageCircleObject *>(&object))
        return circle->Value;
    // For the other classes a constant makes the comparison before and after loading hold
    // trivially.
    return 0;
}

// Values off every default, so that a load writing anything back shows.
void giveUnusualValues(TPnCustomObject &object)
{
    object.Name = QStringLiteral("unusual");
    // Negative positions expose a box whose range starts at zero: it would clamp -20 to 0, and
    // writing that back would show up as a changed path.
    object.SetBounds(-20, -30, 140, 60);
    object.Align = alAll;
    object.MarginLeft = 3;
    if (auto *bar = dynamic_cast<TPnProgressObject *>(&object)) {
        bar->Style = 7; // no entry: must survive
        // A fraction, so that a load which rounds to whole numbers and writes the result back is
        // noticed.
        bar->Stroke.Thickness = 1.25f;
        bar->Stroke.Kind = TPnBrushKind::Gradient;
    }
    if (auto *vu = dynamic_cast<TPnVuMeterObject *>(&object)) {
        // The minimum and the current value are both below zero, again to catch clamping. The
        // minimum appears in the saved form, while the current value is compared through
        // unsavedValue().
        vu->MinValue = -40;
        vu->Value = -20;
        vu->Fill.Gradient.Color = 0xFF112233; // kept until the fill colour changes
    }
    if (auto *circle = dynamic_cast<TPnPercentageCircleObject *>(&object)) {
        // Half a point and a single style flag: rounding the size or rebuilding the style from the
        // check boxes would have to reproduce both exactly.
        circle->ValueFont.Size = 13.5f;
        circle->Font.Style = fsItalic;
    }
    if (auto *graph = dynamic_cast<TPnGraphObject *>(&object))
        graph->AxisStroke.Kind = TPnBrushKind::Gradient; // no entry: must survive
}

class GaugePanels : public pntest::WorkbenchTest {
protected:
    // Enters a number with key events instead of setValue(), so the text passes through the box's
    // own input checks as a user's typing would. The range tests depend on that difference.
    static void typeInto(QAbstractSpinBox *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
        // Return ends the edit, so a box that reports its value only on commit has done so before
        // the caller looks at the object.
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Writes a plain picture of the given size and returns its path. The tests recognise a loaded
    // picture by its size, so pictures used together need different sizes.
    QString writePng(const QString &name, int w, int h) const
    {
        const QString path = dir.file(name);
        QImage image(w, h, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::red);
        image.save(path, "PNG");
        return path;
    }
};

} // namespace

TEST_F(GaugePanels, EachControlEditsExactlyItsOwnFieldAndLoadingChangesNothing)
{
    for (const PanelCase &c : panelCases()) {
        SCOPED_TRACE(c.className);
        // Declared before the form, so it is destroyed after it: the form is attached to this
        // object by plain pointer and must not outlive it.
        std::unique_ptr<TPnCustomObject> object = CreatePnObject(c.className, window->Project().ProjectData.get());
        ASSERT_NE(object, nullptr);
        giveUnusualValues(*object);
        // Taken after the unusual values are set and before a form exists, so any later difference
        // comes from the panel.
        const pntest::FlatJson original = pntest::savedForm(*object);
        const int originalUnsaved = unsavedValue(*object);

        std::unique_ptr<TPnSettingsForm> form = CreateSettingsForm(QString::fromLatin1(c.className), *module);
        ASSERT_NE(form, nullptr);
        int changes = 0;
        // Installed before attaching and loading, so a notification sent during either step is
        // counted too.
        form->OnObjectChange = [&changes](QObject *) { ++changes; };
        form->AttachObject(object.get(), nullptr);
        form->LoadFromObject();
        EXPECT_EQ(changes, 0);
        // An empty set of changed paths means that the two saved forms are equal. The unsaved
        // value needs its own check because this comparison cannot see it.
        EXPECT_EQ(pntest::changedPaths(original, pntest::savedForm(*object)), std::set<std::string>{});
        EXPECT_EQ(unsavedValue(*object), originalUnsaved);

        // Every editing control of the panel is in the table: one left out
        // would be one whose wiring nobody checks.
        std::set<std::string> listed;
        for (const PanelRow &row : c.rows)
            listed.insert(row.control);
        listed.insert(c.unsaved.begin(), c.unsaved.end());
        for (QWidget *w : form->Container->findChildren<QWidget *>()) {
            const std::string name = w->objectName().toStdString();
            // A spin box contains a line edit of its own. That inner editor is skipped, since the
            // spin box around it is what the table lists.
            const bool editing = qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w) ||
                                 qobject_cast<QAbstractSpinBox *>(w) ||
                                 (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parent()));
            if (editing) {
                // EXPECT rather than ASSERT, so that one run names all the controls that are
                // missing from the table.
                EXPECT_TRUE(listed.count(name)) << "control not in the table: " << name;
            }
        }

        for (const PanelRow &row : c.rows) {
            SCOPED_TRACE(row.control);
            QWidget *control = form->Control<QWidget>(QString::fromStdString(row.control));
            ASSERT_NE(control, nullptr);
            // A fresh snapshot for each row, so changes made by earlier rows do not count against
            // this one.
            const pntest::FlatJson before = pntest::savedForm(*object);
            const int changesBefore = changes;
            // A control that could not be changed would prove nothing about its wiring, so the
            // test stops here.
            ASSERT_TRUE(pntest::poke(control));
            // The sets must be equal: a path that should change and does not fails, and so does an
            // extra path touched by the same edit.
            EXPECT_EQ(pntest::changedPaths(before, pntest::savedForm(*object)), row.changes);
            EXPECT_EQ(changes, changesBefore + 1) << "one write-back per change";
        }
        for (const std::string &name : c.unsaved) {
            SCOPED_TRACE(name);
            auto *box = form->Control<QSpinBox>(QString::fromStdString(name));
            ASSERT_NE(box, nullptr);
            const pntest::FlatJson before = pntest::savedForm(*object);
            // The expected value is read back from the box instead of being computed, so a box
            // that limits the new number to its range is still compared correctly.
            box->setValue(box->value() + 3);
            EXPECT_EQ(unsavedValue(*object), box->value());
            EXPECT_EQ(pntest::changedPaths(before, pntest::savedForm(*object)), std::set<std::string>{});
        }
    }
}

TEST_F(GaugePanels, TypedNumbersKeepToEachBoxsRange)
{
    auto *led = addObject<TPnLedObject>(10, 10, 200, 80);
    selectObject(led);
    // The result must be the limit itself. Merely refusing the last key would leave 40, not 50; in
    // the same way 1000 below must become 500 and not 100.
    typeInto(control<QSpinBox>("e_digits"), QStringLiteral("400"));
    EXPECT_EQ(led->Digits, 50);
    typeInto(control<QSpinBox>("e_led_width"), QStringLiteral("1000"));
    EXPECT_EQ(led->LedWidth, 500);

    auto *vu = addObject<TPnVuMeterObject>(300, 10, 200, 120);
    selectObject(vu);
    // This panel's minimum accepts negative numbers, unlike the box of the same name on the
    // progress bar panel further down.
    typeInto(control<QSpinBox>("e_min"), QStringLiteral("-50"));
    EXPECT_EQ(vu->MinValue, -50);

    auto *bar = addObject<TPnProgressObject>(10, 300, 200, 40);
    // Set before the panel opens and different from the expected 0, so the final value can only
    // come from the edit. Dropping just the minus sign would give 50 and fail as well.
    bar->Min = 5;
    selectObject(bar);
    typeInto(control<QSpinBox>("e_min"), QStringLiteral("-50"));
    EXPECT_EQ(bar->Min, 0);

    auto *graph = addObject<TPnGraphObject>(300, 300, 300, 200);
    selectObject(graph);
    // Seven digits have to fit: a spin box left at Qt's default maximum of 99 could not hold this
    // number.
    typeInto(control<QSpinBox>("e_max_value"), QStringLiteral("1000000"));
    EXPECT_EQ(graph->MaxValue, 1000000);
}

TEST_F(GaugePanels, OrientationShowsAndWritesTheStyle)
{
    auto *bar = addObject<TPnProgressObject>(10, 10, 200, 40);
    // Set before selecting, because the panel reads the object when it opens. The combo's index
    // and the style number are the same here, 1 being HORIZONTAL.
    bar->Style = 1;
    selectObject(bar);
    auto *style = control<QComboBox>("cb_style");
    EXPECT_EQ(style->currentText(), QStringLiteral("HORIZONTAL"));
    // Index 0 comes first because the combo already stands at 1, and setting the current index
    // again emits no change signal.
    style->setCurrentIndex(0);
    EXPECT_EQ(bar->Style, 0);
    style->setCurrentIndex(1);
    EXPECT_EQ(bar->Style, 1);
}

TEST_F(GaugePanels, KindButtonsFollowTheirCombosExceptOnTheVuMeter)
{
    auto *bar = addObject<TPnProgressObject>(10, 10, 200, 40);
    selectObject(bar);
    control<QComboBox>("cb_stroke_kind")->setCurrentIndex(2); // Image
    EXPECT_TRUE(control<QPushButton>("btn_frame_kind")->isEnabled());
    // Going back to Solid shows that the button is switched off again, not just enabled once.
    control<QComboBox>("cb_stroke_kind")->setCurrentIndex(1); // Solid
    EXPECT_FALSE(control<QPushButton>("btn_frame_kind")->isEnabled());

    auto *slider = addObject<TPnSliderObject>(10, 100, 200, 40);
    selectObject(slider);
    control<QComboBox>("cb_slider_stroke_kind")->setCurrentIndex(2);
    EXPECT_TRUE(control<QPushButton>("btn_slider_frame_kind")->isEnabled());

    auto *graph = addObject<TPnGraphObject>(300, 300, 300, 200);
    selectObject(graph);
    control<QComboBox>("cb_axstyle_kind")->setCurrentIndex(2);
    EXPECT_TRUE(control<QPushButton>("btn_axstyle_kind")->isEnabled());
    control<QComboBox>("cb_axstyle_kind")->setCurrentIndex(1);
    EXPECT_FALSE(control<QPushButton>("btn_axstyle_kind")->isEnabled());

    auto *vu = addObject<TPnVuMeterObject>(300, 10, 200, 120);
    selectObject(vu);
    control<QComboBox>("cb_stroke_kind")->setCurrentIndex(2);
    control<QComboBox>("cb_fill_kind")->setCurrentIndex(3);
    control<QComboBox>("cb_arrow_kind")->setCurrentIndex(2);
    // Proves that the combo did reach the object. Without this, the disabled buttons below could
    // simply mean that the combos do nothing.
    EXPECT_EQ(vu->Fill.Kind, TPnBrushKind::Gradient);
    for (const char *name : {"btn_frame_kind", "btn_fill_kind", "SpeedButton1"})
        EXPECT_FALSE(control<QPushButton>(name)->isEnabled()) << name;
}

TEST_F(GaugePanels, EveryColourBoxButTheVuMetersHasTheColourMenu)
{
    const std::pair<TPnCustomObject *, bool> cases[] = {
        {addObject<TPnProgressObject>(10, 10, 200, 40), true},
        {addObject<TPnSliderObject>(10, 100, 200, 40), true},
        {addObject<TPnPercentageCircleObject>(300, 10, 150, 150), true},
        {addObject<TPnLedObject>(10, 200, 200, 80), true},
        {addObject<TPnGraphObject>(300, 300, 300, 200), true},
        {addObject<TPnVuMeterObject>(500, 10, 200, 120), false},
    };
    for (const auto &[object, hasMenu] : cases) {
        SCOPED_TRACE(object->ClassName().toStdString());
        selectObject(object);
        TPnSettingsForm *panel = window->PropertyPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->PopupMenuColor != nullptr, hasMenu);
        const QList<TPnColorBox *> boxes = panel->Container->findChildren<TPnColorBox *>();
        // With no colour boxes the loop below would pass without checking anything.
        ASSERT_FALSE(boxes.isEmpty());
        for (TPnColorBox *box : boxes) {
            SCOPED_TRACE(box->objectName().toStdString());
            // Cleared for each box, so the comparison sees only the menu that this box opened.
            dialogs.MenusShown.clear();
            // Emitting the signal directly skips the context menu policy, so this tests the
            // connected handler. The policy, which decides whether Qt emits the signal on a real
            // right click, is checked separately below.
            emit box->customContextMenuRequested(QPoint(2, 2));
            EXPECT_EQ(dialogs.MenusShown,
                      hasMenu ? QStringList{QStringLiteral("PopupMenuColor")} : QStringList{});
            EXPECT_EQ(box->contextMenuPolicy() == Qt::CustomContextMenu, hasMenu);
        }
    }
}

TEST_F(GaugePanels, PictureButtonsActOnTheirOwnPictureOnly)
{
    auto *slider = addObject<TPnSliderObject>(10, 10, 200, 40);
    selectObject(slider);
    // The answer is queued before the click, because the file request is made and answered while
    // click() runs.
    dialogs.FileAnswers.push_back(writePng(QStringLiteral("knob.png"), 12, 9));
    control<QPushButton>("btn_slider_image")->click();
    // Must hold before the first request is read by index.
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    EXPECT_EQ(dialogs.FileRequests[0].Title, QStringLiteral("Image"));
    EXPECT_EQ(slider->SliderImage.image().size(), QSize(12, 9));
    EXPECT_TRUE(slider->Background.isEmpty());

    dialogs.FileAnswers.push_back(writePng(QStringLiteral("back.png"), 30, 20));
    control<QPushButton>("btn_background")->click();
    EXPECT_EQ(slider->Background.image().size(), QSize(30, 20));
    // Both pictures are loaded at this point, so clearing one can show that the other, still 12 by
    // 9, is left alone.
    control<QPushButton>("btn_clear_bg")->click();
    EXPECT_TRUE(slider->Background.isEmpty());
    EXPECT_EQ(slider->SliderImage.image().size(), QSize(12, 9));
    control<QPushButton>("btn_clear_slider_bg")->click();
    EXPECT_TRUE(slider->SliderImage.isEmpty());

    auto *vu = addObject<TPnVuMeterObject>(300, 10, 200, 120);
    selectObject(vu);
    dialogs.FileAnswers.push_back(writePng(QStringLiteral("dial.png"), 40, 30));
    control<QPushButton>("btn_load_image")->click();
    EXPECT_EQ(vu->Background.image().size(), QSize(40, 30));
    control<QPushButton>("btn_on_clear")->click();
    EXPECT_TRUE(vu->Background.isEmpty());
}

TEST_F(GaugePanels, ACancelledVariablePickerChangesNothing)
{
    auto *circle = addObject<TPnPercentageCircleObject>(10, 10, 150, 150);
    circle->Variable = QStringLiteral("cpu");
    selectObject(circle);
    control<QPushButton>("btn_variable")->click();
    // The second way to open the picker, by double-clicking the field. No answer is queued for
    // either attempt, and the object and the box must both still say "cpu".
    QTest::mouseDClick(control<QLineEdit>("e_variable"), Qt::LeftButton);
    EXPECT_EQ(circle->Variable, QStringLiteral("cpu"));
    EXPECT_EQ(control<QLineEdit>("e_variable")->text(), QStringLiteral("cpu"));
}

TEST_F(GaugePanels, ProgressAndSliderPanelsWriteBackWhenAnotherObjectIsSelected)
{
    auto *bar = addObject<TPnProgressObject>(10, 10, 200, 40);
    auto *slider = addObject<TPnSliderObject>(10, 100, 200, 40);
    auto *circle = addObject<TPnPercentageCircleObject>(300, 10, 150, 150);
    // A value the box holds but has not reported: only the close takes it.
    const auto setQuietly = [this](const char *name, int value) {
        auto *box = control<QSpinBox>(name);
        // Holds back the box's change signal until the lambda returns, so the panel does not hear
        // of the new value and the object keeps its old one.
        const QSignalBlocker block(box);
        box->setValue(value);
    };

    selectObject(bar);
    setQuietly("e_max", 42);
    // Selecting the slider closes the bar's panel, and that is when the 42 is taken over. Each
    // step uses a different number, so a value written to the wrong object would show.
    selectObject(slider);
    EXPECT_EQ(bar->Max, 42);
    setQuietly("e_max", 43);
    selectObject(circle);
    EXPECT_EQ(slider->Max, 43);
    setQuietly("e_max", 44);
    selectObject(nullptr);
    EXPECT_EQ(circle->MaxValue, 100) << "the circle panel closes without writing back";
}

TEST_F(GaugePanels, ClosingNeverWritesIntoAnObjectThatIsGone)
{
    // Each way of losing the object: the panel must not touch it (the
    // sanitizer build reports any access to the freed object).
    const auto openOn = [this](TPnCustomObject *object) {
        selectObject(object);
        auto *box = control<QSpinBox>("e_max");
        const QSignalBlocker block(box);
        box->setValue(42);
    };

    auto *bar = addObject<TPnProgressObject>(10, 10, 200, 40);
    openOn(bar);
    // The object is removed while its panel is still open, and only then is the selection dropped.
    // With the steps reversed, the panel would close over a living object and the case would test
    // nothing.
    ASSERT_TRUE(window->Project().RemoveObject(bar)); // delete
    window->SetSelected(nullptr);
    window->OpenPropertyPanel();
    EXPECT_EQ(window->PropertyPanel(), nullptr);

    auto *slider = addObject<TPnSliderObject>(10, 100, 200, 40);
    openOn(slider);
    window->Project().Clear(); // new project
    window->SetSelected(nullptr);
    window->OpenPropertyPanel();
    EXPECT_EQ(window->PropertyPanel(), nullptr);

    // A project opened over it: the old objects are gone, the panel with them.
    auto *again = addObject<TPnSliderObject>(10, 100, 200, 40);
    openOn(again);
    // This test never creates the file, so the panel has to disappear even though there is no
    // project to read.
    window->OpenProjectFile(dir.file(QStringLiteral("missing.pnu")));
    EXPECT_EQ(window->PropertyPanel(), nullptr);

    // The window closing with a panel open.
    openOn(addObject<TPnProgressObject>(10, 10, 200, 40));
    // The last step, since nothing can use the window afterwards. It has no expectation of its
    // own: a bad access during teardown is what would fail it.
    window.reset();
}

TEST_F(GaugePanels, XAxisLabelsAreEditedAsLines)
{
    auto *graph = addObject<TPnGraphObject>(10, 10, 300, 200);
    selectObject(graph);
    int changes = 0;
    window->PropertyPanel()->OnObjectChange = [&changes](QObject *) { ++changes; };
    QString shown;
    // Queued before the click, because the handler runs while the dialog is open. The cast is to a
    // reference, so a dialog of another type throws instead of being ignored.
    dialogs.DialogHandlers.push_back([&shown](QDialog &d) {
        auto &text = dynamic_cast<TEditTextForm &>(d);
        shown = text.MemoText->toPlainText();
        // The text ends with a line break, which must not add a fourth, empty label: three entries
        // are expected.
        text.MemoText->setPlainText(QStringLiteral("Mon\nTue\nWed\n"));
        text.btn_ok->click();
    });
    control<QPushButton>("btn_xaxis_edit")->click();
    EXPECT_EQ(shown, QStringLiteral("1\n2\n3"));
    EXPECT_EQ(graph->XAxisList, QStringList({QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed")}));
    // Replacing all three labels counts as one change, not one per line.
    EXPECT_EQ(changes, 1);

    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &text = dynamic_cast<TEditTextForm &>(d);
        text.MemoText->setPlainText(QStringLiteral("lost"));
        text.btn_cancel->click();
    });
    control<QPushButton>("btn_xaxis_edit")->click();
    // Accepting the cancelled text would leave the single entry "lost", so a size of 3 shows that
    // the earlier labels were kept.
    EXPECT_EQ(graph->XAxisList.size(), 3);
}
