#include "designer/widgets/PnButtonKinds.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"

void RegisterButtonKinds()
{
    RegisterPnObjectClass<TPnButtonObject>(QStringLiteral("TPnButtonObject"));
    RegisterPnObjectClass<TPnIconButtonObject>(QStringLiteral("TPnIconButtonObject"));
}
