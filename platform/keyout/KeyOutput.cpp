/*
 * Picks the way key presses leave the program and returns the first sink that can be set up: the
 * virtual keyboard, then a separate key output process, then XTest from this process. A step that
 * fails falls through to the next, and null means none worked. Reasons gathered on the way are
 * kept for the last log line.
 */
#include "platform/keyout/KeyOutput.h"
#include "platform/keyout/KeyOutput_process.h"
#include "platform/keyout/KeyOutput_uinput.h"
#include "platform/keyout/KeyOutput_xtest.h"
#include "platform/keyout/XDisplayConnect.h"

#include "common/LogFile.h"

#include <QFile>

#include <atomic>

#include <unistd.h>

namespace pn::keyout {

namespace {
std::atomic<bool> g_choiceLogged{false};

void logOnce(const QString &text)
{
    // exchange returns the old value, so one caller logs even if several threads arrive together.
    // Later choices stay silent, also when they differ from the first.
    if (!g_choiceLogged.exchange(true))
        PnLog().Info(text);
}

// The key output process, when the display can be used at all; null (with
// the reason logged) when it can't be started, so keys are typed from here.
std::unique_ptr<TPnKeySink> startKeyProcess(const KeyOutputOptions &options)
{
    const QByteArray name = options.displayName.isEmpty() ? qgetenv("DISPLAY") : options.displayName;
    QString why;
    // Without a usable display no process is started and why is dropped; createKeySink goes on to
    // XTest, whose own error is logged.
    if (name.isEmpty() || !xdisplay::placeOf(name, &why))
        return nullptr; // the in-process sink says why
    TKeyProcessSink::Options process;
    process.program = options.keyProcessProgram;
    process.displayName = options.displayName;
    auto sink = TKeyProcessSink::start(std::move(process), &why);
    // Logged outside logOnce, so each failed start is reported.
    if (!sink)
        PnLog().Error(QStringLiteral("Key output: ") + why + QStringLiteral("; keys are typed without one"));
    return sink;
}
} // namespace

std::unique_ptr<TPnKeySink> createKeySink(const KeyOutputOptions &options)
{
    QString uinputError;
    // Each branch that yields no sink leaves its reason in uinputError, including a failed open
    // after the write check passed.
    if (qgetenv("PN_KEY_OUTPUT") == "xtest") {
        uinputError = QStringLiteral("PN_KEY_OUTPUT=xtest leaves the virtual keyboard aside");
    } else if (::access(QFile::encodeName(options.uinputPath).constData(), W_OK) == 0) {
        if (auto sink = TUinputKeySink::open(options.uinputPath, &uinputError)) {
            logOnce(QStringLiteral("Key output: virtual keyboard on ") + options.uinputPath);
            return sink;
        }
    } else {
        uinputError = options.uinputPath + QStringLiteral(" is not writable");
    }
    // An empty program path skips the process, leaving XTest from here as the remaining way.
    if (!options.keyProcessProgram.isEmpty()) {
        if (auto sink = startKeyProcess(options)) {
            logOnce(QStringLiteral("Key output: XTest on the X display, from a key output process"));
            return sink;
        }
    }
    QString xError;
    if (auto sink = TXTestKeySink::create(options.displayName, &xError)) {
        logOnce(QStringLiteral("Key output: XTest on the X display"));
        return sink;
    }
    // Names both causes, since either one being solved would bring key output back.
    logOnce(QStringLiteral("Key output is off: ") + uinputError + QStringLiteral("; ") + xError);
    return nullptr;
}

} // namespace pn::keyout
