#include "platform/keyout/KeyOutput.h"
#include "platform/keyout/KeyOutput_uinput.h"
#include "platform/keyout/KeyOutput_xtest.h"

#include "common/LogFile.h"

#include <QFile>

#include <atomic>

#include <unistd.h>

namespace pn::keyout {

namespace {
std::atomic<bool> g_choiceLogged{false};

void logOnce(const QString &text)
{
    if (!g_choiceLogged.exchange(true))
        PnLog().Info(text);
}
} // namespace

std::unique_ptr<TPnKeySink> createKeySink(const KeyOutputOptions &options)
{
    QString uinputError;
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
    QString xError;
    if (auto sink = TXTestKeySink::create(options.displayName, &xError)) {
        logOnce(QStringLiteral("Key output: XTest on the X display"));
        return sink;
    }
    logOnce(QStringLiteral("Key output is off: ") + uinputError + QStringLiteral("; ") + xError);
    return nullptr;
}

} // namespace pn::keyout
