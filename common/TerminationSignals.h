#pragma once
// SIGINT and SIGTERM end the application's event loop on the main thread,
// so a program shuts down in order as a Linux program is expected to when
// it is stopped: the server tells its devices (MSG_SHUTDOWN), the designer
// saves its settings.
class QCoreApplication;

namespace pn {

// Installs the handlers once; later calls do nothing. False when the
// wake-up pipe can't be made (the signals then keep their default action).
bool quitOnTerminationSignals(QCoreApplication &app);

} // namespace pn
