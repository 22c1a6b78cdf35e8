/*
 * Registers three button classes with the object factory, each paired with its own class name as
 * text, so a mismatched pair would build the wrong kind.
 */
#include "designer/widgets/PnButtonKinds.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/widgets/PnImageButtonObj.h"

void RegisterButtonKinds()
{
    RegisterPnObjectClass<TPnButtonObject>(QStringLiteral("TPnButtonObject"));
    RegisterPnObjectClass<TPnIconButtonObject>(QStringLiteral("TPnIconButtonObject"));
    RegisterPnObjectClass<TPnImageButtonObject>(QStringLiteral("TPnImageButtonObject"));
}
