#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerUDPServerObj.h"
#include "server/listeners/PnListnerSystemObj.h"

void registerListenerKinds()
{
    registerSystemListener();
    registerTcpServerListener();
    registerUdpServerListener();
}
