#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListenerDatabaseObj.h"
#include "server/listeners/PnListenerGalleryObj.h"
#include "server/listeners/PnListenerOpenHwObj.h"
#include "server/listeners/PnListenerRssObj.h"
#include "server/listeners/PnListenerWeatherApiObj.h"
#include "server/listeners/PnListenerAudioObj.h"
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerUDPServerObj.h"
#include "server/listeners/PnListnerSystemObj.h"

void registerListenerKinds()
{
    registerSystemListener();
    registerOpenHwListener();
    registerRssListener();
    registerWeatherListener();
    registerGalleryListener();
    registerDatabaseListener();
    registerAudioListener();
    registerTcpServerListener();
    registerUdpServerListener();
}
