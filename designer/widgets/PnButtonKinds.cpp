#include "designer/widgets/PnButtonKinds.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/widgets/PnButtonObj.h"

void RegisterButtonKinds()
{
    RegisterPnObjectClass<TPnButtonObject>(QStringLiteral("TPnButtonObject"));
}
