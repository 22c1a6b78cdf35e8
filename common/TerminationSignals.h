#pragma once
// SIGINT and SIGTERM end the application's event loop on the main thread,
// so a program shuts down in order as a Linux program is expected to when
// it is stopped: the server tells its devices (MSG_SHUTDOWN), the designer
// saves its settings.
//
// A program calls installTerminationSignals() first thing in main, before it
// makes anything, so a signal that arrives while it starts up is kept
// rather than killing it half made. Once its application object exists it
// calls quitOnTerminationSignals(); a signal then ends every event loop
// running (a dialog's included). A program checks terminationRequested()
// before it enters its main loop and skips the loop when a signal came
// during start-up, so it ends in order as soon as it can.
class QCoreApplication;

namespace pn {

// Catches SIGINT and SIGTERM (and unblocks them, should the parent have
// started the program with them blocked). Async-signal-safe in its handler;
// later calls do nothing. False when the wake-up pipe can't be made (the
// signals then keep their default action).
bool installTerminationSignals();

// True once SIGINT or SIGTERM arrived after installTerminationSignals().
bool terminationRequested();

// Installs the handlers when that was not done yet, and hands each signal to
// the application's main thread, which ends every event loop. Later calls
// do nothing. False when the handlers could not be installed.
bool quitOnTerminationSignals(QCoreApplication &app);

} // namespace pn
