#pragma once
// SIGINT and SIGTERM end the application's event loop on the main thread,
// so the server shuts down in order (devices get MSG_SHUTDOWN) as a Linux
// service is expected to when it is stopped.
class QCoreApplication;

namespace pn {

// Installs the handlers once; later calls do nothing. False when the
// wake-up pipe can't be made (the signals then keep their default action).
bool quitOnTerminationSignals(QCoreApplication &app);

} // namespace pn
