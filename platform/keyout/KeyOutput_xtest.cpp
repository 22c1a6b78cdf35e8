#include "platform/keyout/KeyOutput_xtest.h"
#include "platform/keyout/KeyCodeMap.h"

#include "common/LogFile.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <set>
#include <stdexcept>

namespace pn::keyout {

namespace {

// Xlib's default answer to a broken connection is to end the process, both
// in its I/O error handler and in each display's exit handler. Displays of
// the key output only note the loss; every other display keeps the default.
struct OwnDisplays {
    std::mutex lock;
    std::set<Display *> displays;
    XIOErrorHandler previous = nullptr;
};

OwnDisplays &ownDisplays()
{
    static OwnDisplays own;
    return own;
}

int onIoError(Display *display)
{
    OwnDisplays &own = ownDisplays();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(own.lock);
        if (own.displays.count(display))
            return 0;
        previous = own.previous;
    }
    return previous ? previous(display) : 0;
}

void onIoErrorExit(Display *, void *lost)
{
    static_cast<std::atomic<bool> *>(lost)->store(true);
}

Display *openWithXTest(const QByteArray &name, QString *error)
{
    Display *display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display) {
        if (error)
            *error = QStringLiteral("can't open the X display");
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        if (error)
            *error = QStringLiteral("the X display has no XTest extension");
        return nullptr;
    }
    return display;
}

} // namespace

std::unique_ptr<TXTestKeySink> TXTestKeySink::open(const QByteArray &displayName, QString *error)
{
    Display *display = openWithXTest(displayName, error);
    if (!display)
        return nullptr;
    return std::unique_ptr<TXTestKeySink>(new TXTestKeySink(display, displayName));
}

TXTestKeySink::TXTestKeySink(Display *display, QByteArray displayName)
    : m_display(display), m_displayName(std::move(displayName))
{
    static std::once_flag handlerSet;
    std::call_once(handlerSet, [] {
        OwnDisplays &own = ownDisplays();
        std::lock_guard lock(own.lock);
        own.previous = XSetIOErrorHandler(onIoError);
    });
    watch();
}

TXTestKeySink::~TXTestKeySink()
{
    if (m_display) {
        XCloseDisplay(m_display);
        std::lock_guard lock(ownDisplays().lock);
        ownDisplays().displays.erase(m_display);
    }
}

void TXTestKeySink::watch()
{
    m_lost.store(false);
    {
        std::lock_guard lock(ownDisplays().lock);
        ownDisplays().displays.insert(m_display);
    }
    XSetIOErrorExitHandler(m_display, onIoErrorExit, &m_lost);
}

void TXTestKeySink::drop()
{
    // The connection is unusable; closing it only frees what Xlib holds.
    XCloseDisplay(m_display);
    {
        std::lock_guard lock(ownDisplays().lock);
        ownDisplays().displays.erase(m_display);
    }
    m_display = nullptr;
    PnLog().Info(QStringLiteral("Key output: the X display was lost; keys are not typed until it is back"));
}

void TXTestKeySink::SendKeys(const std::vector<KeyRecord> &records)
{
    if (!m_display) {
        m_display = openWithXTest(m_displayName, nullptr);
        if (!m_display)
            return;
        watch();
        PnLog().Info(QStringLiteral("Key output: the X display is back"));
    }
    bool sent = false;
    bool refused = false;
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
        if (!ok) {
            refused = true;
            break;
        }
        sent = true;
    }
    // Wait until the server has taken the events, so a failing display shows
    // up here and strokes of one step are never split by a later call.
    if (sent || refused)
        XSync(m_display, False);
    if (m_lost.load()) {
        drop();
        return;
    }
    if (refused)
        throw std::runtime_error("XTest refused a key event");
}

} // namespace pn::keyout
