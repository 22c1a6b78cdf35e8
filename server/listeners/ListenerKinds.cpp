/*
 * Fills the manager's factory by calling one registration function per kind: system, audio, TCP
 * server and UDP server.
 */
#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListenerAudioObj.h"
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerUDPServerObj.h"
#include "server/listeners/PnListnerSystemObj.h"

void registerListenerKinds()
{
    registerSystemListener();
    registerAudioListener();
    registerTcpServerListener();
    registerUdpServerListener();
}
