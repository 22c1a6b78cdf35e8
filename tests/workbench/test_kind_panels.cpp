// Every control of the label, image, shape, container, plug-in canvas and
// button panels edits exactly its own field of the object, and filling a
// panel from an object changes nothing.
#include "PanelTable.h"
#include "WorkbenchFixture.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/workbench/PnSettingsForms.h"

#include <vector>

using pntest::PanelRow;

namespace {

// Each row names a control and the set of saved-form paths that one poke of it must change. These
// ten rows are part of every case in panelCases(), so a geometry control added here is expected on
// each of those panels.
std::vector<PanelRow> geometryRows()
{
    return {{"e_name", {"name"}},           {"e_top", {"top"}},
            {"e_left", {"left"}},           {"e_height", {"height"}},
            {"e_width", {"width"}},         {"cb_align", {"align"}},
            {"e_m_top", {"margin_top"}},    {"e_m_left", {"margin_left"}},
            {"e_m_right", {"margin_right"}}, {"e_m_bottom", {"margin_bottom"}}};
}

// Here one control maps to one path. The label case spells out its own version of these rows
// because its fill colour control changes two paths.
std::vector<PanelRow> frameAndFillRows()
{
    return {{"e_corner_r", {"corner_radius"}},
            {"cb_stroke_color", {"stroke.color"}},
            {"e_thickness", {"stroke.thickness"}},
            {"cb_stroke_kind", {"stroke.kind"}},
            {"cb_dash", {"stroke.dash"}},
            {"cb_fill_color", {"fill.color"}},
            {"cb_fill_kind", {"fill.kind"}}};
}

// The left operand is taken by value, so a chain of + keeps appending to one growing list and
// leaves named inputs untouched. Row order is kept and repeats are not removed. A bare brace list
// cannot be an operand of +, which is why short additions are written as
// std::vector<PanelRow>{...}.
std::vector<PanelRow> operator+(std::vector<PanelRow> a, const std::vector<PanelRow> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The class name picks both the object and its settings form in the test. The rows are poked in
// the order given on one object that is not reset between them, so an earlier row can affect
// whether a later one still works.
struct PanelCase {
    const char *className;
    std::vector<PanelRow> rows;
};

// The suffix goes on the control names only; the saved paths come from the other arguments. With
// "_on" and "font_on", the control cb_bold_on must change font_on.style. The four style boxes
// share that one path because the styles are flags of a single field.
std::vector<PanelRow> textRows(const char *suffix, const char *text, const char *font, const char *color)
{
    const std::string s(suffix);
    const std::string style = std::string(font) + ".style";
    return {{"e_text" + s, {text}},
            {"e_text_size" + s, {std::string(font) + ".size"}},
            {"cb_color_box" + s, {color}},
            {"cb_bold" + s, {style}},
            {"cb_italic" + s, {style}},
            {"cb_strike_out" + s, {style}},
            {"cb_underline" + s, {style}}};
}

// giveUnusualValues() switches the toggle on beforehand, so e_key_off is usable when its row is
// reached.
std::vector<PanelRow> buttonSettingsRows()
{
    // Toggle last: switched off, it disables the Key OFF row.
    return {{"e_group", {"group"}},         {"cb_system_menu", {"system_menu"}},
            {"cb_onblink", {"blink_on"}},   {"e_blink_interval", {"blink_interval"}},
            {"e_key_c", {"commandkey"}},    {"e_key_off", {"commandkey_off"}},
            {"cb_toggle", {"toggle_type"}}};
}

// The rows for the "on" look follow the toggle row, so they are poked after the toggle has been
// switched off and must still edit their fields in that state.
std::vector<PanelRow> captionButtonRows()
{
    return geometryRows() + frameAndFillRows() + textRows("", "text", "font", "textcolor") +
           std::vector<PanelRow>{{"cb_vert_align", {"textvertalign"}}, {"cb_horz_align", {"texthorzalign"}}} +
           buttonSettingsRows() +
           std::vector<PanelRow>{{"cb_stroke_color_on", {"stroke_on.color"}},
                                 {"e_thickness_on", {"stroke_on.thickness"}},
                                 {"cb_stroke_kind_on", {"stroke_on.kind"}},
                                 {"cb_dash_on", {"stroke_on.dash"}},
                                 {"cb_fill_color_on", {"fill_on.color"}},
                                 {"cb_fill_kind_on", {"fill_on.kind"}}} +
           textRows("_on", "text_on", "font_on", "textcolor_on");
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for the whole loop in the test.
const std::vector<PanelCase> &panelCases()
{
    static const std::vector<PanelCase> cases{
        {"TPnLabelObject",
         geometryRows() +
             std::vector<PanelRow>{{"e_corner_r", {"corner_radius"}},
                                   {"cb_stroke_color", {"stroke.color"}},
                                   {"e_thickness", {"stroke.thickness"}},
                                   {"cb_stroke_kind", {"stroke.kind"}},
                                   {"cb_dash", {"stroke.dash"}},
                                   // A label's fill colour also starts its gradient.
                                   {"cb_fill_color", {"fill.color", "fill.gradient.color"}},
                                   {"cb_fill_kind", {"fill.kind"}}} +
             textRows("", "text", "font", "textcolor") +
             std::vector<PanelRow>{{"cb_vert_align", {"textvertalign"}},
                                   {"cb_horz_align", {"texthorzalign"}},
                                   {"cb_wraptext", {"wrap"}}}},
        {"TPnImageObject", geometryRows() + frameAndFillRows()},
        {"TPnShapeObject", geometryRows() + frameAndFillRows() + std::vector<PanelRow>{{"cb_shape", {"shape_type"}}}},
        {"TPnLayoutObject", geometryRows() + frameAndFillRows()},
        {"TPnGridLayoutObject",
         geometryRows() + frameAndFillRows() +
             std::vector<PanelRow>{{"e_columns", {"cols"}},
                                   {"e_rows", {"rows"}},
                                   {"e_spacing", {"spacing"}},
                                   {"cb_show_gridlines", {"grid_lines"}}}},
        {"TPnPageControlObject", geometryRows() + frameAndFillRows()},
        {"TPnPluginCanvas", geometryRows() + std::vector<PanelRow>{{"e_loading_text", {"loading_text"}},
                                                                   {"cb_aspect_ratio", {"aspect_ratio"}}}},
        {"TPnButtonObject", captionButtonRows()},
        {"TPnIconButtonObject", captionButtonRows() + std::vector<PanelRow>{{"cb_icon_pos", {"icon_pos"}},
                                                                            {"e_icon_width", {"icon_width"}},
                                                                            {"e_icon_height", {"icon_height"}}}},
        {"TPnImageButtonObject", geometryRows() + frameAndFillRows() + buttonSettingsRows()},
    };
    return cases;
}

// Values that differ from every default, so a load that wrote anything
// back would show.
void giveUnusualValues(TPnCustomObject &object)
{
    object.Name = QStringLiteral("unusual");
    object.SetBounds(-20, -30, 140, 60);
    object.Align = alAll;
    object.MarginLeft = 3;
    object.CommandKey = QStringLiteral("[CTRL] + F5");
    if (auto *label = dynamic_cast<TPnLabelObject *>(&object)) {
        label->Font.Style = fsBold | fsUnderline;
        label->Font.Size = 13.5f;
        label->Stroke.Thickness = 1.5f;
        label->Fill.Kind = TPnBrushKind::Gradient;
        // Editing a label's fill colour also writes the gradient colour, so a load that set off
        // that edit would replace this value and be caught by the comparison.
        label->Fill.Gradient.Color = 0xFF112233;
    }
    if (auto *core = dynamic_cast<TPnButtonCore *>(&object))
        core->Toggle = true;
    if (auto *button = dynamic_cast<TPnCaptionButton *>(&object)) {
        button->StrokeOn.Kind = TPnBrushKind::Gradient; // no entry: must survive
        button->FontOn.Style = fsItalic;
    }
}

class KindPanels : public pntest::WorkbenchTest {};

} // namespace

// For each kind, a fresh object and form go through two phases: attaching and loading must leave
// the saved form as it was, then each control is poked in turn and the saved form is compared
// before and after.
TEST_F(KindPanels, EachControlEditsExactlyItsOwnFieldAndLoadingChangesNothing)
{
    for (const PanelCase &c : panelCases()) {
        SCOPED_TRACE(c.className);
        std::unique_ptr<TPnCustomObject> object = CreatePnObject(c.className, window->Project().ProjectData.get());
        ASSERT_NE(object, nullptr);
        giveUnusualValues(*object);
        // Taken after the unusual values are set and before the form exists, so any difference
        // found later comes from the form.
        const pntest::FlatJson original = pntest::savedForm(*object);

        // Declared after the object, so the form is destroyed first and does not outlive what it
        // is attached to.
        std::unique_ptr<TPnSettingsForm> form = CreateSettingsForm(QString::fromLatin1(c.className), *module);
        ASSERT_NE(form, nullptr);
        int changes = 0;
        // Hooked up before AttachObject, so notifications raised by attaching count as well as
        // those raised by loading.
        form->OnObjectChange = [&changes](QObject *) { ++changes; };
        form->AttachObject(object.get(), nullptr);
        form->LoadFromObject();
        EXPECT_EQ(changes, 0);
        // The counter and this comparison catch different mistakes: a silent write leaves the
        // counter at 0, and a notification without a write leaves the saved form equal.
        EXPECT_EQ(pntest::changedPaths(original, pntest::savedForm(*object)), std::set<std::string>{});

        for (const PanelRow &row : c.rows) {
            SCOPED_TRACE(row.control);
            QWidget *control = form->Control<QWidget>(QString::fromStdString(row.control));
            ASSERT_NE(control, nullptr);
            // A new snapshot for each row limits the comparison to this one poke, since the edits
            // of earlier rows stay in the object.
            const pntest::FlatJson before = pntest::savedForm(*object);
            const int changesBefore = changes;
            ASSERT_TRUE(pntest::poke(control));
            // The sets must match exactly, so a missing path fails just as an extra one does. For
            // the label's cb_fill_color, a change to fill.color alone would not pass.
            EXPECT_EQ(pntest::changedPaths(before, pntest::savedForm(*object)), row.changes);
            // One poke may notify more than once, so the test asks for an increase and not for
            // exactly one.
            EXPECT_GT(changes, changesBefore);
        }
    }
}

TEST_F(KindPanels, GridColumnsAndRowsTakeNothingBelowOne)
{
    std::unique_ptr<TPnCustomObject> object = CreatePnObject("TPnGridLayoutObject", window->Project().ProjectData.get());
    std::unique_ptr<TPnSettingsForm> form = CreateSettingsForm(QStringLiteral("TPnGridLayoutObject"), *module);
    form->AttachObject(object.get(), nullptr);
    for (const char *name : {"e_columns", "e_rows"}) {
        auto *box = form->Control<QSpinBox>(QString::fromLatin1(name));
        // With the old text selected, the typed 0 replaces it. Without that it would join the old
        // digits, turning a 2 into 20 or 02.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("0"));
        // Return makes the spin box take over the typed text, so the value read next is the
        // settled one.
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->value(), 1) << name;
    }
    // The box could show 1 while the object held something else, so the object's own fields are
    // checked too. The unchecked cast relies on the class name given to CreatePnObject above.
    auto *grid = static_cast<TPnGridLayoutObject *>(object.get());
    EXPECT_EQ(grid->Cols, 1);
    EXPECT_EQ(grid->Rows, 1);
}
