/*
 * Fills the button panels with rows bound to fields of the edited object, so that rows built once
 * serve whichever object is edited later. A panel's BuildRows picks the shared row groups, and the
 * order of its calls is the order of the rows. Two widgets made on the way, the Key OFF row and
 * the "(OFF) Actions" button, are kept in members, and UpdateEditButtons switches them by the
 * "Toggle Button" check box. Action scripts take another path: a dialog returns the text, which is
 * stored straight into the object.
 */
#include "designer/workbench/PnButtonSettingsForms.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/widgets/PnImageButtonObj.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnKeyField.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
// Upper limit of the integer rows in these panels: group, blink interval, icon width and icon
// height. Their lower limit is 0.
constexpr int kMax = 10000;
} // namespace

// Works from the check box on screen and not from the object's Toggle field, so the two widgets
// agree with what the user sees.
void TPnButtonPanel::UpdateEditButtons()
{
    TPnSettingsForm::UpdateEditButtons();
    // m_toggle is kept as a plain QWidget pointer. The cast gives null for an unset member as well
    // as for another widget type, and on is then false.
    auto *toggle = qobject_cast<QCheckBox *>(m_toggle);
    const bool on = toggle && toggle->isChecked();
    // This pointer and the next stay null until the row methods have run, hence the tests.
    if (m_keyOffRow)
        m_keyOffRow->setEnabled(on);
    if (m_actionsOff)
        m_actionsOff->setEnabled(on);
}

// One body serves both scripts: the pointer to member selects ActionsOn or ActionsOff, for reading
// the old text and for storing the new one.
void TPnButtonPanel::editActions(QString TPnCustomObject::*actions)
{
    if (!EditedObject)
        return;
    std::optional<QString> text = Module.EditActionScript(EditedObject->*actions, Container);
    // EditedObject is a member and may have changed while the dialog was open, so it is tested
    // again before it is dereferenced. The order of the three tests matters: the last one uses
    // both the text and the object. Text that comes back unchanged ends here too, so it does not
    // count as a change of the project.
    if (!text || !EditedObject || *text == EditedObject->*actions)
        return;
    EditedObject->*actions = *text;
    // The rows have nothing to write; the project has changed all the same.
    if (OnObjectChange)
        OnObjectChange(nullptr);
}

void TPnButtonPanel::btn_actions_onClick()
{
    editActions(&TPnCustomObject::ActionsOn);
}

void TPnButtonPanel::btn_actions_offClick()
{
    editActions(&TPnCustomObject::ActionsOff);
}

void TPnButtonPanel::ButtonSettingsRows(TPnPanelRows &rows, const std::function<void()> &extra)
{
    rows.Section(QStringLiteral("Button Settings"));
    rows.Indent = true;
    // The lambdas capture the panel and look up EditedObject when they are called, not when the
    // row is built. They dereference it without a test, so a row may be loaded or written only
    // while an object is being edited.
    rows.Integer(QStringLiteral("Group"), QStringLiteral("e_group"), 0, kMax, [this] { return EditedObject->Group; },
                 [this](int v) { EditedObject->Group = v; });
    m_toggle = rows.Check(QStringLiteral("Toggle Button"), QStringLiteral("cb_toggle"),
                          [this] { return Edited<TPnButtonCore>()->Toggle; },
                          [this](bool v) { Edited<TPnButtonCore>()->Toggle = v; });
    // An empty std::function throws when it is called, and empty is the default here. The call
    // runs at once, which puts the extra rows right below "Toggle Button".
    if (extra)
        extra();
    rows.Check(QStringLiteral("System Menu"), QStringLiteral("cb_system_menu"), [this] { return EditedObject->SystemMenu; },
               [this](bool v) { EditedObject->SystemMenu = v; });
    rows.Check(QStringLiteral("Blink when ON"), QStringLiteral("cb_onblink"), [this] { return Edited<TPnButtonCore>()->Blink; },
               [this](bool v) { Edited<TPnButtonCore>()->Blink = v; });
    rows.Integer(QStringLiteral("Blink Interval (ms)"), QStringLiteral("e_blink_interval"), 0, kMax,
                 [this] { return Edited<TPnButtonCore>()->BlinkInterval; },
                 [this](int v) { Edited<TPnButtonCore>()->BlinkInterval = v; });
    KeyRow(rows, QStringLiteral("Key ON"), QStringLiteral("e_key_c"), QStringLiteral("btn_keyon_clear"), KeyOn,
           Field(&TPnCustomObject::CommandKey));
    TPnKeyField *keyOff = KeyRow(rows, QStringLiteral("Key OFF"), QStringLiteral("e_key_off"),
                                 QStringLiteral("btn_keyoff_clear"), KeyOff, Field(&TPnCustomObject::CommandKeyOff));
    // Has to come directly after the Key OFF row, while the last caption is still the one of that
    // row.
    if (QLabel *caption = rows.LastCaption())
        caption->setObjectName(QStringLiteral("lab_hotkey_off"));
    // Qt disables the children of a disabled widget, so UpdateEditButtons needs to switch just the
    // parent for the key field and whatever shares its row.
    m_keyOffRow = keyOff->parentWidget();
    rows.Indent = false;
}

void TPnButtonPanel::ActionRows(TPnPanelRows &rows)
{
    rows.Section(QStringLiteral("Actions"));
    rows.Button(QStringLiteral("(ON) Actions"), QStringLiteral("btn_actions_on"), [this] { btn_actions_onClick(); });
    m_actionsOff = rows.Button(QStringLiteral("(OFF) Actions"), QStringLiteral("btn_actions_off"),
                               [this] { btn_actions_offClick(); });
    // Starts disabled, as for a button that is no toggle. UpdateEditButtons enables it once the
    // check box is ticked.
    m_actionsOff->setEnabled(false);
}

// Builds the Off sections first, then the settings and actions, then the On sections. The Off
// sections mostly keep the default control names of the name structs, so the On sections have to
// bring names of their own.
void TPnButtonPanel::CaptionButtonRows(TPnPanelRows &rows, const std::function<void()> &iconRows,
                                       const std::function<void()> &iconPictures)
{
    GeometryRows(rows);
    TPnFrameRowNames frameOff;
    frameOff.Section = QStringLiteral("Frame Off");
    FrameRows(rows, frameOff, Field(&TPnCaptionButton::Stroke), Field(&TPnCaptionButton::CornerRadius));
    TPnFillRowNames fillOff;
    fillOff.Section = QStringLiteral("Fill Off");
    FillRows(rows, fillOff, Field(&TPnCaptionButton::Fill));
    TPnFontRowNames textOff;
    textOff.Section = QStringLiteral("Text Settings Off");
    textOff.Text = QStringLiteral("e_text");
    textOff.TextButton = QStringLiteral("btn_text_edit");
    textOff.VertAlign = QStringLiteral("cb_vert_align");
    textOff.HorzAlign = QStringLiteral("cb_horz_align");
    FontRows(rows, textOff,
             {Field(&TPnCaptionButton::Font), Field(&TPnCaptionButton::TextColor), Field(&TPnCaptionButton::Text),
              Field(&TPnCaptionButton::TextVertzAlign), Field(&TPnCaptionButton::TextHorzAlign)});
    ButtonSettingsRows(rows, iconRows);
    ActionRows(rows);

    TPnFrameRowNames frameOn;
    frameOn.Section = QStringLiteral("Frame On");
    // No corner radius field is passed for this section, so its name is emptied to match.
    // CornerRadius is bound once, in "Frame Off".
    frameOn.CornerRadius.clear();
    // Controls are looked up by object name elsewhere in the panels. With the defaults already
    // used by "Frame Off", a repeated name would make such a lookup ambiguous.
    frameOn.Color = QStringLiteral("cb_stroke_color_on");
    frameOn.ColorButton = QStringLiteral("btn_frame_color_on");
    frameOn.Thickness = QStringLiteral("e_thickness_on");
    frameOn.Kind = QStringLiteral("cb_stroke_kind_on");
    frameOn.KindButton = QStringLiteral("btn_frame_kind_on");
    frameOn.Dash = QStringLiteral("cb_dash_on");
    FrameRows(rows, frameOn, Field(&TPnCaptionButton::StrokeOn));
    TPnFillRowNames fillOn;
    fillOn.Section = QStringLiteral("Fill On");
    fillOn.Color = QStringLiteral("cb_fill_color_on");
    fillOn.ColorButton = QStringLiteral("btn_fill_color_on");
    fillOn.Kind = QStringLiteral("cb_fill_kind_on");
    fillOn.KindButton = QStringLiteral("btn_fill_kind_on");
    FillRows(rows, fillOn, Field(&TPnCaptionButton::FillOn));
    TPnFontRowNames textOn;
    textOn.Section = QStringLiteral("Text Settings On");
    textOn.Text = QStringLiteral("e_text_on");
    textOn.TextButton = QStringLiteral("btn_text_edit_on");
    textOn.Size = QStringLiteral("e_text_size_on");
    textOn.Color = QStringLiteral("cb_color_box_on");
    textOn.ColorButton = QStringLiteral("SpeedButton6");
    textOn.Bold = QStringLiteral("cb_bold_on");
    textOn.Italic = QStringLiteral("cb_italic_on");
    textOn.StrikeOut = QStringLiteral("cb_strike_out_on");
    textOn.Underline = QStringLiteral("cb_underline_on");
    // The two empty accessors stand for the vertical and horizontal alignment, which are bound in
    // the Off section alone.
    FontRows(rows, textOn,
             {Field(&TPnCaptionButton::FontOn), Field(&TPnCaptionButton::TextColorOn), Field(&TPnCaptionButton::TextOn),
              {}, {}});
    if (iconPictures)
        iconPictures();
}

void TPnButtonSettingsForm::BuildRows(TPnPanelRows &rows)
{
    CaptionButtonRows(rows);
}

void TPnIconButtonSettingsForm::BuildRows(TPnPanelRows &rows)
{
    // Both lambdas hold rows by reference. That is sound because CaptionButtonRows calls them
    // before this method returns, and they must not be stored for later.
    const auto iconRows = [this, &rows] {
        rows.Choice(
            QStringLiteral("Icon Position"), QStringLiteral("cb_icon_pos"),
            {QStringLiteral("TOP"), QStringLiteral("LEFT"), QStringLiteral("BOTTOM"), QStringLiteral("RIGHT")},
            [this] {
                const int pos = Edited<TPnIconButtonObject>()->IconPos;
                // The stored number is the index into the four names: 2 shows BOTTOM. A number
                // outside 0 to 3, such as 7, becomes -1, the combo box index for no selection,
                // instead of pointing past the list.
                return pos >= 0 && pos <= 3 ? pos : -1;
            },
            [this](int i) { Edited<TPnIconButtonObject>()->IconPos = i; });
        rows.Integer(QStringLiteral("Icon Width"), QStringLiteral("e_icon_width"), 0, kMax,
                     [this] { return Edited<TPnIconButtonObject>()->IconWidth; },
                     [this](int v) { Edited<TPnIconButtonObject>()->IconWidth = v; });
        rows.Integer(QStringLiteral("Icon Height"), QStringLiteral("e_icon_height"), 0, kMax,
                     [this] { return Edited<TPnIconButtonObject>()->IconHeight; },
                     [this](int v) { Edited<TPnIconButtonObject>()->IconHeight = v; });
    };
    const auto iconPictures = [this, &rows] {
        PictureRows(rows,
                    {QStringLiteral("Image Off"), QStringLiteral("Add Image"), QStringLiteral("btn_image_off"),
                     QStringLiteral("Clear"), QStringLiteral("btn_clear_off"), false},
                    Field(&TPnIconButtonObject::BitmapOff));
        PictureRows(rows,
                    {QStringLiteral("Image On"), QStringLiteral("Add Image"), QStringLiteral("btn_load_image"),
                     QStringLiteral("Clear"), QStringLiteral("btn_on_clear"), true},
                    Field(&TPnIconButtonObject::BitmapOn));
    };
    CaptionButtonRows(rows, iconRows, iconPictures);
}

void TPnImageButtonSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    // Here the default names are free to use, since this panel has one frame section and one fill
    // section and no On variants of them.
    FrameRows(rows, TPnFrameRowNames(), Field(&TPnImageButtonObject::Stroke),
              Field(&TPnImageButtonObject::CornerRadius));
    FillRows(rows, TPnFillRowNames(), Field(&TPnImageButtonObject::Fill));
    ButtonSettingsRows(rows);
    PictureRows(rows,
                {QStringLiteral("Image On"), QStringLiteral("Add Image"), QStringLiteral("btn_load_image"),
                 QStringLiteral("Clear"), QStringLiteral("btn_on_clear"), true},
                Field(&TPnImageButtonObject::BitmapOn));
    PictureRows(rows,
                {QStringLiteral("Image Off"), QStringLiteral("Add Image"), QStringLiteral("btn_image_off"),
                 QStringLiteral("Clear"), QStringLiteral("btn_clear_off"), false},
                Field(&TPnImageButtonObject::BitmapOff));
    ActionRows(rows);
}
