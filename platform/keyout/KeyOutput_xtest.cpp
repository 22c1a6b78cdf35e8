#include "platform/keyout/KeyOutput_xtest.h"
#include "platform/keyout/KeyCodeMap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace pn::keyout {

std::unique_ptr<TXTestKeySink> TXTestKeySink::open(const QByteArray &displayName, QString *error)
{
    Display *display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display) {
        *error = QStringLiteral("can't open the X display");
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        *error = QStringLiteral("the X display has no XTest extension");
        return nullptr;
    }
    return std::unique_ptr<TXTestKeySink>(new TXTestKeySink(display));
}

TXTestKeySink::~TXTestKeySink()
{
    XCloseDisplay(m_display);
}

void TXTestKeySink::SendKeys(const std::vector<KeyRecord> &records)
{
    bool sent = false;
    for (const KeyRecord &r : records) {
        const int code = xKeyCode(r.virtualKey);
        if (code == 0)
            continue;
        const auto keycode = static_cast<unsigned int>(code);
        bool ok = true;
        switch (r.action) {
        case KeyAction::Down:
            ok = XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
            break;
        case KeyAction::Up:
            ok = XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
            break;
        case KeyAction::Repeat:
            ok = XTestFakeKeyEvent(m_display, keycode, False, CurrentTime)
                && XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
            break;
        }
        if (!ok)
            throw std::runtime_error("XTest refused a key event");
        sent = true;
    }
    // Wait until the server has taken the events, so a failing display shows
    // up here and strokes of one step are never split by a later call.
    if (sent)
        XSync(m_display, False);
}

} // namespace pn::keyout
