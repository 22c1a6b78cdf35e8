/*
 * Builds the panels of the gauges, from shared rows for the variable, the bar settings, frames,
 * fills and pictures. Small lambdas fetch the edited object as its concrete type at the moment a
 * row is loaded or written, so nothing here holds on to an object. A variable name can be typed or
 * picked in a dialog, and a picked one runs through the same name handler. WriteBackOnClose saves
 * edits still pending when a panel goes away, after making sure that the object still exists.
 */
#include "designer/workbench/PnGaugeSettingsForms.h"
#include "common/LogFile.h"
#include "designer/widgets/PnLedObj.h"
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/widgets/PnProgressObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/widgets/PnVuMeterObj.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"
#include "designer/workbench/PnColorBox.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <exception>

namespace {

// Runs an action on each double-click of the watched widget.
class DoubleClickFilter final : public QObject {
public:
    // The parent owns the filter, so it is deleted together with the widget passed here.
    DoubleClickFilter(QObject *parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_action();
            // True stops the event, so the watched widget does not act on the double-click as
            // well; a line edit would select a word.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

// ---------------------------------------------------------------- shared gauge rows

QLineEdit *TPnGaugeSettingsForm::VariableRow(TPnPanelRows &rows, std::function<QString()> load,
                                             std::function<void(const QString &)> write, bool pickOnDoubleClick)
{
    // The field is always named e_variable, the name btn_variableClick looks for. A panel can
    // therefore hold one such row.
    QLineEdit *edit = rows.Text(QStringLiteral("Variable"), QStringLiteral("e_variable"), std::move(load),
                                std::move(write));
    rows.Button(QStringLiteral("..."), QStringLiteral("btn_variable"), [this] { btn_variableClick(); });
    // A second way to the same picker, next to the "..." button. The filter is a child of the edit
    // it watches and needs no separate cleanup.
    if (pickOnDoubleClick)
        edit->installEventFilter(new DoubleClickFilter(edit, rows.Guarded([this] { btn_variableClick(); })));
    return edit;
}

void TPnGaugeSettingsForm::btn_variableClick()
{
    // The dialog returns an empty optional when no name was picked, and nothing is changed then.
    const std::optional<QString> name = Module.PickVariable(Container);
    if (!name)
        return;
    // The field is looked up after the dialog has closed, not before, so no pointer to it is held
    // while the dialog runs.
    if (auto *edit = Control<QLineEdit>(QStringLiteral("e_variable"))) {
        edit->setText(*name);
        // Called directly, because setText does not raise Qt's textEdited signal. Without the call
        // the new text would merely stand in the field.
        e_nameChange();
    }
}

// Writes pending edits when the panel closes and lets no exception out, so a failed write does not
// break off the closing. A failure ends in the log.
void TPnGaugeSettingsForm::WriteBackOnClose()
{
    // Nothing is written during a load, without an object or a built panel, or when no edit is
    // waiting. The order guards the last test, which needs Rows to be set.
    if (Loading || !EditedObject || !Container || !Rows || !Rows->HasPendingEdits())
        return;
    // Only a pointer comparison until the object is found alive.
    auto *main = qobject_cast<TMainForm *>(Container->window());
    // The object may have been deleted before the panel closes. If the panel sits in no main
    // window, or the project no longer holds the object, the edits are dropped and the pointer is
    // not followed.
    if (!main || !main->Project().Holds(EditedObject))
        return;
    try {
        WriteToObject();
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[Panel close] ") + QString::fromUtf8(e.what()));
    } catch (...) {
        // Catches what does not derive from std::exception, for which there is no message to log.
        PnLog().Error(QStringLiteral("[Panel close] unknown error"));
    }
}

// ---------------------------------------------------------------- progress bar and slider

// "Progress Settings" of the progress bar and "Slider Settings" of the
// slider: the same rows over the same fields.
template <class Kind>
void TPnGaugeSettingsForm::BarSettingsRows(TPnPanelRows &rows, const QString &section)
{
    // Kind is the concrete gauge type. The template works for a class that has the same field
    // names as used below, without a common base that declares them.
    auto bar = [this] { return Edited<Kind>(); };
    rows.Section(section);
    // Left on at the end on purpose of use: the slider adds one more indented row after this call,
    // and the callers switch it off themselves.
    rows.Indent = true;
    VariableRow(
        rows, [bar] { return bar()->Variable; }, [bar](const QString &v) { bar()->Variable = v; });
    // The four value rows are limited one by one and not against each other, so Min may be entered
    // above Max, or a medium value above the high one.
    rows.Integer(QStringLiteral("Min"), QStringLiteral("e_min"), 0, 10000, [bar] { return bar()->Min; },
                 [bar](int v) { bar()->Min = v; });
    rows.Integer(QStringLiteral("Max"), QStringLiteral("e_max"), 0, 10000, [bar] { return bar()->Max; },
                 [bar](int v) { bar()->Max = v; });
    rows.Integer(QStringLiteral("Medium Value"), QStringLiteral("e_med_value"), 0, 10000,
                 [bar] { return bar()->MediumValue; }, [bar](int v) { bar()->MediumValue = v; });
    rows.Integer(QStringLiteral("High Value"), QStringLiteral("e_high_value"), 0, 10000,
                 [bar] { return bar()->HighValue; }, [bar](int v) { bar()->HighValue = v; });
    rows.Integer(QStringLiteral("Bar Margin"), QStringLiteral("e_bar_margin"), 0, 10000,
                 [bar] { return bar()->MarginBar; }, [bar](int v) { bar()->MarginBar = v; });
    // Style is the index into the two names: 0 is VERTICAL and 1 is HORIZONTAL.
    rows.Choice(
        QStringLiteral("Orientation"), QStringLiteral("cb_style"),
        {QStringLiteral("VERTICAL"), QStringLiteral("HORIZONTAL")}, [bar] { return bar()->Style; },
        [bar](int i) { bar()->Style = i; });
    // Field turns the pointer to member into an accessor for the edited object, which lets one
    // colour row both read and write it.
    ColorRow(rows, QStringLiteral("Bar BG Color"), QStringLiteral("cc_bar_color"), QStringLiteral("btn_bg_color"),
             Field(&Kind::BarColor));
    ColorRow(rows, QStringLiteral("Bar Low Color"), QStringLiteral("cc_bar_low"), QStringLiteral("btn_low_color"),
             Field(&Kind::LowValueColor));
    ColorRow(rows, QStringLiteral("Bar Med Color"), QStringLiteral("cc_bar_med"), QStringLiteral("btn_med_color"),
             Field(&Kind::MedValueColor));
    ColorRow(rows, QStringLiteral("Bar High Color"), QStringLiteral("cc_bar_high"), QStringLiteral("btn_high_color"),
             Field(&Kind::HighValueColor));
}

namespace {

// Fills in the three names that differ between the picture sections and leaves the remaining
// members at their defaults.
TPnPictureRowNames pictureNames(const QString &section, const QString &add, const QString &clear)
{
    TPnPictureRowNames names;
    names.Section = section;
    names.Add = add;
    names.Clear = clear;
    return names;
}

} // namespace

void TPnProgressBarSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    BarSettingsRows<TPnProgressObject>(rows, QStringLiteral("Progress Settings"));
    // Ends the indent that BarSettingsRows left on, before the frame and fill sections begin.
    rows.Indent = false;
    FrameAndFillRows<TPnProgressObject>(rows);
    PictureRows(rows,
                pictureNames(QStringLiteral("Background Image"), QStringLiteral("btn_background"),
                             QStringLiteral("btn_clear_bg")),
                Field(&TPnProgressObject::Background));
}

void TPnSliderSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    BarSettingsRows<TPnSliderObject>(rows, QStringLiteral("Slider Settings"));
    // Still under "Slider Settings", as BarSettingsRows has opened no further section and the
    // indent is still on.
    ColorRow(rows, QStringLiteral("Grip Lines Color"), QStringLiteral("cc_lines_color"),
             QStringLiteral("btn_grip_color"), Field(&TPnSliderObject::LinesColor));
    rows.Indent = false;
    FrameAndFillRows<TPnSliderObject>(rows);

    // The knob's own frame and fill.
    TPnFrameRowNames knobFrame;
    // The bar's own frame and fill above already use the default control names, so the knob's
    // controls get separate ones. A name used twice would make a lookup by object name ambiguous.
    knobFrame.Section = QStringLiteral("Slider Frame");
    knobFrame.CornerRadius = QStringLiteral("cb_slider_stroke_corner");
    knobFrame.Color = QStringLiteral("cb_slider_stroke_color");
    knobFrame.ColorButton = QStringLiteral("btn_slider_frame_color");
    knobFrame.Thickness = QStringLiteral("e_slider_stroke_thickness");
    knobFrame.Kind = QStringLiteral("cb_slider_stroke_kind");
    knobFrame.KindButton = QStringLiteral("btn_slider_frame_kind");
    knobFrame.Dash = QStringLiteral("cb_slider_stroke_dash");
    // Unlike the On frames of the buttons, the knob has a corner radius field of its own, so both
    // the name and the accessor are given.
    FrameRows(rows, knobFrame, Field(&TPnSliderObject::StrokeSlider), Field(&TPnSliderObject::CornerRadiusSlider));
    TPnFillRowNames knobFill;
    knobFill.Section = QStringLiteral("Slider Fill");
    knobFill.Color = QStringLiteral("cb_slider_fill_color");
    knobFill.ColorButton = QStringLiteral("btn_slider_fill_color");
    knobFill.Kind = QStringLiteral("cb_slider_fill_kind");
    knobFill.KindButton = QStringLiteral("btn_slider_fill_kind");
    FillRows(rows, knobFill, Field(&TPnSliderObject::FillSlider));

    PictureRows(rows,
                pictureNames(QStringLiteral("Background Image"), QStringLiteral("btn_background"),
                             QStringLiteral("btn_clear_bg")),
                Field(&TPnSliderObject::Background));
    // The second picture section needs its own button names, since "btn_background" and
    // "btn_clear_bg" belong to the section before it.
    PictureRows(rows,
                pictureNames(QStringLiteral("Slider Image"), QStringLiteral("btn_slider_image"),
                             QStringLiteral("btn_clear_slider_bg")),
                Field(&TPnSliderObject::SliderImage));
}

// ---------------------------------------------------------------- percentage circle

void TPnProgressCircleSettingsForm::BuildRows(TPnPanelRows &rows)
{
    using Circle = TPnPercentageCircleObject;
    GeometryRows(rows);
    auto circle = [this] { return Edited<Circle>(); };
    rows.Section(QStringLiteral("Progress Settings"));
    rows.Indent = true;
    // The last argument adds the double-click on the field as a way to the variable picker, which
    // the other gauges here leave off.
    VariableRow(
        rows, [circle] { return circle()->Variable; }, [circle](const QString &v) { circle()->Variable = v; },
        true);
    rows.Text(QStringLiteral("Caption"), QStringLiteral("e_caption"), [circle] { return circle()->Text; },
              [circle](const QString &v) { circle()->Text = v; });
    rows.Integer(QStringLiteral("Thickness"), QStringLiteral("e_bar_thickness"), 0, 100000,
                 [circle] { return circle()->Thickness; }, [circle](int v) { circle()->Thickness = v; });
    rows.Integer(QStringLiteral("Min"), QStringLiteral("e_min"), 0, 100000, [circle] { return circle()->MinValue; },
                 [circle](int v) { circle()->MinValue = v; });
    rows.Integer(QStringLiteral("Max"), QStringLiteral("e_max"), 0, 100000, [circle] { return circle()->MaxValue; },
                 [circle](int v) { circle()->MaxValue = v; });
    // Angles may be negative, from -365 to 365, which lets an arc be given in either direction.
    rows.Integer(QStringLiteral("Start Angle"), QStringLiteral("e_start_angle"), -365, 365,
                 [circle] { return circle()->StartEngle; }, [circle](int v) { circle()->StartEngle = v; });
    // The row captioned "Arc Length" is bound to EndAngle. The VU meter's row of the same caption
    // is bound to a field called ArcLength instead.
    rows.Integer(QStringLiteral("Arc Length"), QStringLiteral("e_end_angle"), -365, 365,
                 [circle] { return circle()->EndAngle; }, [circle](int v) { circle()->EndAngle = v; });
    rows.Text(QStringLiteral("Unit"), QStringLiteral("e_unit"), [circle] { return circle()->ValueUnit; },
              [circle](const QString &v) { circle()->ValueUnit = v; });
    // Edits the same Value field that TPnDesignState keeps before a test run and sets back after
    // it.
    rows.Integer(QStringLiteral("Default Value"), QStringLiteral("e_value"), 0, 100000,
                 [circle] { return circle()->Value; }, [circle](int v) { circle()->Value = v; });
    // The track arc: its dash here, its colour as "Background Color".
    TPnFrameRowNames track;
    // An emptied name stands for a part this section does not offer. With the dash as the one name
    // set, the frame helper serves here for a single property of ArcStroke.
    track.Section.clear();
    track.CornerRadius.clear();
    track.Color.clear();
    track.Thickness.clear();
    track.Kind.clear();
    track.Dash = QStringLiteral("cb_dash_bg");
    FrameRows(rows, track, Field(&Circle::ArcStroke));
    // Set again after the frame helper, so that the two colour rows are indented whatever that
    // call left behind.
    rows.Indent = true;
    // The colour is a member of a member, which a single pointer to member cannot name, so a
    // lambda takes the place of Field. Its return type has to be spelled out as a reference: a
    // deduced one would be a copy, and a chosen colour would never reach the object.
    ColorRow(rows, QStringLiteral("Background Color"), QStringLiteral("cb_stroke_color_bg"),
             QStringLiteral("btn_bg_color"), [circle]() -> pn::Argb & { return circle()->ArcStroke.Color; });
    ColorRow(rows, QStringLiteral("Bar Color"), QStringLiteral("cb_stroke_color_bar"), QStringLiteral("btn_value_color"),
             Field(&Circle::BarColor));
    rows.Indent = false;
    FrameAndFillRows<Circle>(rows);

    TPnFontRowNames caption;
    caption.Section = QStringLiteral("Text Settings Caption");
    // The three empty accessors are the text and its two alignments. The caption text has its own
    // row further up, so this section covers font and colour.
    FontRows(rows, caption, {Field(&Circle::Font), Field(&Circle::TextColor), {}, {}, {}});
    TPnFontRowNames value;
    value.Section = QStringLiteral("Text Settings Value");
    // The caption's font section has used the default names, so the value's section takes the
    // "_on" set, here without any link to an on state.
    value.Size = QStringLiteral("e_text_size_on");
    value.Color = QStringLiteral("cb_color_box_on");
    value.ColorButton = QStringLiteral("SpeedButton1");
    value.Bold = QStringLiteral("cb_bold_on");
    value.Italic = QStringLiteral("cb_italic_on");
    value.StrikeOut = QStringLiteral("cb_strike_out_on");
    value.Underline = QStringLiteral("cb_underline_on");
    FontRows(rows, value, {Field(&Circle::ValueFont), Field(&Circle::ValueColor), {}, {}, {}});
}

// ---------------------------------------------------------------- LED display

void TPnLedDisplaySettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    // Replaces one name and keeps the defaults for the other options of the frame and fill rows.
    FrameAndFillRows<TPnLedObject>(rows, {.FrameColorButton = QStringLiteral("btn_frame_color")});
    auto led = [this] { return Edited<TPnLedObject>(); };
    rows.Section(QStringLiteral("LED"));
    rows.Indent = true;
    ColorRow(rows, QStringLiteral("LED Off Color"), QStringLiteral("cb_off_color"), QStringLiteral("btn_off_ccolor"),
             Field(&TPnLedObject::BackgroundColor));
    ColorRow(rows, QStringLiteral("LED On Color"), QStringLiteral("cb_on_color"), QStringLiteral("btn_on_color"),
             Field(&TPnLedObject::LedColor));
    // The limits differ from row to row: 500 for the width, 50 for digits and stroke width, 10000
    // for the spacing. 0 is accepted in all four.
    rows.Integer(QStringLiteral("LED Width"), QStringLiteral("e_led_width"), 0, 500, [led] { return led()->LedWidth; },
                 [led](int v) { led()->LedWidth = v; });
    rows.Integer(QStringLiteral("Digits"), QStringLiteral("e_digits"), 0, 50, [led] { return led()->Digits; },
                 [led](int v) { led()->Digits = v; });
    rows.Integer(QStringLiteral("Stroke Width"), QStringLiteral("e_stroke_width"), 0, 50,
                 [led] { return led()->StrokeWidth; }, [led](int v) { led()->StrokeWidth = v; });
    rows.Integer(QStringLiteral("Spacing"), QStringLiteral("e_spacing"), 0, 10000, [led] { return led()->LedSpacing; },
                 [led](int v) { led()->LedSpacing = v; });
    rows.Indent = false;
}

// ---------------------------------------------------------------- VU meter

void TPnVuMeterSettingsForm::BuildRows(TPnPanelRows &rows)
{
    using Vu = TPnVuMeterObject;
    GeometryRows(rows);
    auto vu = [this] { return Edited<Vu>(); };
    rows.Section(QStringLiteral("Progress Settings"));
    rows.Indent = true;
    VariableRow(
        rows, [vu] { return vu()->Variable; }, [vu](const QString &v) { vu()->Variable = v; });
    rows.Integer(QStringLiteral("Start Angle"), QStringLiteral("e_start_angle"), -365, 365,
                 [vu] { return vu()->StartEngle; }, [vu](int v) { vu()->StartEngle = v; });
    rows.Integer(QStringLiteral("Arc Length"), QStringLiteral("e_end_angle"), -365, 365,
                 [vu] { return vu()->ArcLength; }, [vu](int v) { vu()->ArcLength = v; });
    // Minimum, maximum and test value may go down to -10000, unlike on the other gauges, whose
    // values start at 0. A scale from -20 to 3 can thus be entered.
    rows.Integer(QStringLiteral("Min"), QStringLiteral("e_min"), -10000, 100000, [vu] { return vu()->MinValue; },
                 [vu](int v) { vu()->MinValue = v; });
    rows.Integer(QStringLiteral("Max"), QStringLiteral("e_max"), -10000, 100000, [vu] { return vu()->MaxValue; },
                 [vu](int v) { vu()->MaxValue = v; });
    // Writes the value the meter shows. A test run may move it, and TPnDesignState puts it back
    // afterwards.
    rows.Integer(QStringLiteral("Test Value"), QStringLiteral("e_test_Value"), -10000, 100000,
                 [vu] { return vu()->Value; }, [vu](int v) { vu()->Value = v; });
    rows.Indent = false;
    // A gradient fill starts from the fill's colour, so a new colour shows
    // whichever kind the fill has. No colour box of this panel has the
    // copy and paste menu.
    FrameAndFillRows<Vu>(rows, {.FillColorIntoGradient = true, .ColorMenu = false});
    PictureRows(rows,
                pictureNames(QStringLiteral("Background Image"), QStringLiteral("btn_load_image"),
                             QStringLiteral("btn_on_clear")),
                Field(&Vu::Background));

    rows.Section(QStringLiteral("Arrow"));
    rows.Indent = true;
    // The offsets are signed, so the arrow's centre can be moved both ways along each axis.
    rows.Integer(QStringLiteral("Center Offset X"), QStringLiteral("e_offset_x"), -10000, 100000,
                 [vu] { return vu()->CenterOffsetX; }, [vu](int v) { vu()->CenterOffsetX = v; });
    rows.Integer(QStringLiteral("Center Offset Y"), QStringLiteral("e_offset_y"), -10000, 100000,
                 [vu] { return vu()->CenterOffsetY; }, [vu](int v) { vu()->CenterOffsetY = v; });
    // Thickness is a float while the row works in doubles, hence the two casts. The row returns
    // its spin box, which is then set to two decimals: 1.234 shows as 1.23.
    rows.Float(QStringLiteral("Width"), QStringLiteral("e_arrow_width"), 0, 100000,
               [vu] { return double(vu()->ArrowStroke.Thickness); },
               [vu](double v) { vu()->ArrowStroke.Thickness = float(v); })
        ->setDecimals(2);
    rows.Integer(QStringLiteral("Length"), QStringLiteral("e_arrow_length"), 0, 100000,
                 [vu] { return vu()->ArrowLength; }, [vu](int v) { vu()->ArrowLength = v; });
    TPnFrameRowNames arrow;
    // Without a section name the rows below carry on under "Arrow".
    arrow.Section.clear();
    arrow.CornerRadius.clear();
    // The "Width" row above already edits ArrowStroke.Thickness. A second row for the same field
    // could show an outdated number and write it back.
    arrow.Thickness.clear();
    arrow.Color = QStringLiteral("cb_arrow_color");
    arrow.ColorButton = QStringLiteral("btn_arrow_color");
    arrow.Kind = QStringLiteral("cb_arrow_kind");
    arrow.KindButton = QStringLiteral("SpeedButton1");
    arrow.Dash = QStringLiteral("cb_arrow_dash");
    // The options given to FrameAndFillRows do not reach this separate frame call, so the colour
    // menu is switched off here once more.
    arrow.ColorMenu = false;
    FrameRows(rows, arrow, Field(&Vu::ArrowStroke));
}
