#pragma once
// The property panels of the slider, progress bar, percentage circle, LED
// display and VU meter, and the rows the gauge and graph panels share.
#include "designer/workbench/PnSettingsForm.h"

// How a gauge's "Frame" and "Fill" sections differ between the panels.
struct TPnFrameAndFillOptions {
    QString FrameColorButton = QStringLiteral("btn_frame_ccolor");
    bool FillColorIntoGradient = false;
    bool ColorMenu = true; // "Copy Color" / "Paste Color" on both colour boxes
};

class TPnGaugeSettingsForm : public TPnSettingsForm {
public:
    using TPnSettingsForm::TPnSettingsForm;

protected:
    // "Variable" with "...", which picks one of the published variable
    // names; with pickOnDoubleClick a double-click on the edit does too.
    QLineEdit *VariableRow(TPnPanelRows &rows, std::function<QString()> load,
                           std::function<void(const QString &)> write, bool pickOnDoubleClick = false);
    void btn_variableClick();
    // Writes the controls that hold an unwritten value back into the object
    // when it is still part of the project shown in the main window; an
    // object that a delete, a new project or an open has freed is never
    // touched.
    void WriteBackOnClose();
    // "Frame" (with its corner radius) and "Fill" over the kind's Stroke,
    // CornerRadius and Fill.
    template <class Kind>
    void FrameAndFillRows(TPnPanelRows &rows, const TPnFrameAndFillOptions &options = {})
    {
        TPnFrameRowNames frame;
        frame.ColorButton = options.FrameColorButton;
        frame.ColorMenu = options.ColorMenu;
        FrameRows(rows, frame, Field(&Kind::Stroke), Field(&Kind::CornerRadius));
        TPnFillRowNames fill;
        fill.ColorIntoGradient = options.FillColorIntoGradient;
        fill.ColorMenu = options.ColorMenu;
        FillRows(rows, fill, Field(&Kind::Fill));
    }
    template <class Kind>
    void BarSettingsRows(TPnPanelRows &rows, const QString &section);
};

class TPnSliderSettingsForm final : public TPnGaugeSettingsForm {
public:
    explicit TPnSliderSettingsForm(TMainModule &module) : TPnGaugeSettingsForm(module, QStringLiteral("TPnSliderObject")) {}
    ~TPnSliderSettingsForm() override { WriteBackOnClose(); }

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnProgressBarSettingsForm final : public TPnGaugeSettingsForm {
public:
    explicit TPnProgressBarSettingsForm(TMainModule &module) : TPnGaugeSettingsForm(module, QStringLiteral("TPnProgressObject")) {}
    ~TPnProgressBarSettingsForm() override { WriteBackOnClose(); }

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnProgressCircleSettingsForm final : public TPnGaugeSettingsForm {
public:
    explicit TPnProgressCircleSettingsForm(TMainModule &module) : TPnGaugeSettingsForm(module, QStringLiteral("TPnPercentageCircleObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnLedDisplaySettingsForm final : public TPnGaugeSettingsForm {
public:
    explicit TPnLedDisplaySettingsForm(TMainModule &module) : TPnGaugeSettingsForm(module, QStringLiteral("TPnLedObject")) {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};

class TPnVuMeterSettingsForm final : public TPnGaugeSettingsForm {
public:
    explicit TPnVuMeterSettingsForm(TMainModule &module) : TPnGaugeSettingsForm(module, QStringLiteral("TPnVuMeterObject")) {}
    // Its kind "..." buttons stay disabled.
    void UpdateEditButtons() override {}

protected:
    void BuildRows(TPnPanelRows &rows) override;
};
