/*
 * Calls the registration function of each gauge and graph widget in turn; a further kind needs its
 * header and its call added here.
 */
#include "designer/widgets/PnWidgetKinds.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/widgets/PnLedObj.h"
#include "designer/widgets/PnPercentageCircleObj.h"
#include "designer/widgets/PnProgressObj.h"
#include "designer/widgets/PnSliderObj.h"
#include "designer/widgets/PnVuMeterObj.h"

void RegisterGaugeKinds()
{
    RegisterPnPercentageCircleObject();
    RegisterPnSliderObject();
    RegisterPnProgressObject();
    RegisterPnLedObject();
    RegisterPnVuMeterObject();
    RegisterPnGraphObject();
}
