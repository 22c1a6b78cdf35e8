#pragma once
// Whether a port that can't be had is held by this very process: PnServer's
// device port and its TCP and UDP listeners share one process, so a port set
// twice in its own settings looks to the system like any other program's.
#include <QtGlobal>

namespace pn {

// True when one of this process's own sockets of that kind (SOCK_STREAM
// sockets count only while they listen) is bound to the port.
bool portHeldByThisProcess(quint16 port, int socketType);

} // namespace pn
