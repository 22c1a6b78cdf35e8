/*
 * Picks the property panel for a class name by walking a fixed table and calling the creator of
 * the row that matches. The panel is handed over with its rows built but bound to no object;
 * binding is a later step for the caller, who owns the panel.
 */
#include "designer/workbench/PnSettingsForms.h"
#include "designer/workbench/PnButtonSettingsForms.h"
#include "designer/workbench/PnContainerSettingsForms.h"
#include "designer/workbench/PnGaugeSettingsForms.h"
#include "designer/workbench/PnGraphSettingsForm.h"
#include "designer/workbench/PnStaticSettingsForms.h"

#include <array>

namespace {

template <class Form>
std::unique_ptr<TPnSettingsForm> make(TMainModule &module)
{
    // One function per panel type, all with the same signature, so their addresses fit the create
    // field of the table.
    return std::make_unique<Form>(module);
}

struct PanelRow {
    const char16_t *className;
    std::unique_ptr<TPnSettingsForm> (*create)(TMainModule &);
};

// The size must equal the number of rows: a missing row would leave an entry of null pointers at
// the end, which an empty class name could match. Names are distinct and compared whole, so the
// order is free.
constexpr std::array<PanelRow, 16> kPanels{{
    {u"TPnLabelObject", make<TPnLabelSettingsForm>},
    {u"TPnImageObject", make<TPnImageSettingsForm>},
    {u"TPnGridLayoutObject", make<TPnGridLayoutSettingsForm>},
    {u"TPnLayoutObject", make<TPnLayoutSettingsForm>},
    {u"TPnShapeObject", make<TPnShapeSettingsForm>},
    {u"TPnSliderObject", make<TPnSliderSettingsForm>},
    {u"TPnProgressObject", make<TPnProgressBarSettingsForm>},
    {u"TPnPercentageCircleObject", make<TPnProgressCircleSettingsForm>},
    {u"TPnImageButtonObject", make<TPnImageButtonSettingsForm>},
    {u"TPnButtonObject", make<TPnButtonSettingsForm>},
    {u"TPnPageControlObject", make<TPnPageControlSettingsForm>},
    {u"TPnIconButtonObject", make<TPnIconButtonSettingsForm>},
    {u"TPnPluginCanvas", make<TPnPluginSettingsForm>},
    {u"TPnLedObject", make<TPnLedDisplaySettingsForm>},
    {u"TPnVuMeterObject", make<TPnVuMeterSettingsForm>},
    {u"TPnGraphObject", make<TPnGraphSettingsForm>},
}};

} // namespace

std::unique_ptr<TPnSettingsForm> CreateSettingsForm(const QString &className, TMainModule &module)
{
    for (const PanelRow &row : kPanels) {
        if (className == QStringView(row.className)) {
            auto form = row.create(module);
            // Rows come from the virtual BuildRows, which a base constructor could not reach in
            // the derived panel, so building waits until the object is complete.
            form->FormCreate();
            return form;
        }
    }
    return nullptr;
}
