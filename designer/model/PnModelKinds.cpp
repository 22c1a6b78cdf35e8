/*
 * Calls the registration function of each kind in turn; the label, layout and page control each
 * use their own class name, so their order is free and a second call merely replaces their
 * creators.
 */
#include "designer/model/PnModelKinds.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/model/PnPluginCanvasObj.h"
#include "designer/model/PnShapeObj.h"

void RegisterModelKinds()
{
    RegisterLabelObject();
    RegisterLayoutObject();
    RegisterShapeObject();
    RegisterPageControlObject();
    RegisterGridLayoutObject();
    RegisterImageObject();
    RegisterPluginCanvas();
}
