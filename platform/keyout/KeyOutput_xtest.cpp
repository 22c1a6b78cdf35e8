#include "platform/keyout/KeyOutput_xtest.h"
#include "platform/keyout/KeyCodeMap.h"

#include "common/LogFile.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace pn::keyout {

namespace {

using Clock = std::chrono::steady_clock;

// Records the X server may have queued before the sink stops keeping them:
// about 80 s of one held key's repeats.
constexpr size_t kMaxQueued = 4096;
constexpr auto kReconnectEvery = std::chrono::seconds(1);
// How long the sink's end waits for its thread before it cuts the X
// connection, and then before it lets the thread go.
constexpr auto kStopWait = std::chrono::seconds(2);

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

void applyTo(std::set<int> &down, const KeyRecord &r)
{
    if (r.action == KeyAction::Up)
        down.erase(r.virtualKey);
    else
        down.insert(r.virtualKey);
}

} // namespace

struct TXTestKeySink::State {
    const QByteArray displayName;

    // Shared with the callers; guarded by `lock`.
    std::mutex lock;
    std::condition_variable wake; // records queued, or stop
    std::condition_variable done; // a batch sent, or the thread ended
    std::vector<KeyRecord> queue;
    std::set<int> wantedDown; // keys down once every queued record is sent
    std::set<int> takenDown;  // keys down once every record taken by the thread is sent
    quint64 queuedCalls = 0;  // SendKeys calls so far
    quint64 doneCalls = 0;    // of those, how many the thread has finished with
    bool cutLogged = false;
    bool stop = false;
    bool finished = false;
    std::atomic<int> fd{-1}; // the X connection's socket while there is one

    // The sending thread's own.
    Display *display = nullptr;
    std::atomic<bool> lost{false}; // set by Xlib's I/O error path on `display`
    Clock::time_point lastAttempt{};
    bool refusalLogged = false;

    explicit State(QByteArray name) : displayName(std::move(name)) {}

    void watch()
    {
        lost.store(false);
        {
            std::lock_guard guard(ownDisplays().lock);
            ownDisplays().displays.insert(display);
        }
        XSetIOErrorExitHandler(display, onIoErrorExit, &lost);
        fd.store(ConnectionNumber(display));
    }

    void close()
    {
        {
            // The destructor cuts a stuck connection under the lock: the
            // socket it cuts is never one closed and handed out again.
            std::lock_guard guard(lock);
            fd.store(-1);
        }
        // On a lost connection this only frees what Xlib holds.
        XCloseDisplay(display);
        std::lock_guard guard(ownDisplays().lock);
        ownDisplays().displays.erase(display);
        display = nullptr;
    }

    // Keys of a batch taken while there is no display are dropped; a new
    // display is looked for at most once a second.
    void send(const std::vector<KeyRecord> &records)
    {
        if (!display) {
            const Clock::time_point now = Clock::now();
            if (now - lastAttempt < kReconnectEvery)
                return;
            lastAttempt = now;
            display = openWithXTest(displayName, nullptr);
            if (!display)
                return;
            watch();
            PnLog().Info(QStringLiteral("Key output: the X display is back"));
        }
        bool refused = false;
        for (const KeyRecord &r : records) {
            const int code = xKeyCode(r.virtualKey);
            if (code == 0)
                continue;
            const auto keycode = static_cast<unsigned int>(code);
            bool ok = true;
            switch (r.action) {
            case KeyAction::Down:
                ok = XTestFakeKeyEvent(display, keycode, True, CurrentTime);
                break;
            case KeyAction::Up:
                ok = XTestFakeKeyEvent(display, keycode, False, CurrentTime);
                break;
            case KeyAction::Repeat:
                ok = XTestFakeKeyEvent(display, keycode, False, CurrentTime)
                    && XTestFakeKeyEvent(display, keycode, True, CurrentTime);
                break;
            }
            if (!ok) {
                refused = true;
                break;
            }
        }
        // The server has taken the events when this returns; a failing
        // display shows up here.
        XSync(display, False);
        if (lost.load()) {
            close();
            PnLog().Info(QStringLiteral("Key output: the X display was lost; keys are not typed until it is back"));
            return;
        }
        if (refused && !std::exchange(refusalLogged, true))
            PnLog().Error(QStringLiteral("Key output: XTest refused a key event"));
    }

    void run()
    {
        for (;;) {
            std::vector<KeyRecord> batch;
            quint64 calls = 0;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [this] { return stop || !queue.empty(); });
                // What was queued before the stop still goes out: the
                // releases of keys held at shutdown are among it.
                if (queue.empty())
                    break;
                batch.swap(queue);
                calls = queuedCalls;
                for (const KeyRecord &r : batch)
                    applyTo(takenDown, r);
            }
            send(batch);
            {
                std::lock_guard guard(lock);
                doneCalls = calls;
                if (queue.empty())
                    cutLogged = false; // the server takes keys again
            }
            done.notify_all();
        }
        if (display)
            close();
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        done.notify_all();
    }

    // Called with `lock` held when the X server has not taken keys for long:
    // the queue becomes what brings the keys from where the sent ones leave
    // them to where the callers want them.
    void cutQueue()
    {
        queue.clear();
        for (int key : takenDown)
            if (!wantedDown.count(key))
                queue.push_back({key, KeyAction::Up});
        for (int key : wantedDown)
            if (!takenDown.count(key))
                queue.push_back({key, KeyAction::Down});
        if (!std::exchange(cutLogged, true))
            PnLog().Info(QStringLiteral("Key output: the X display takes no keys; keys are dropped until it does"));
    }
};

std::unique_ptr<TXTestKeySink> TXTestKeySink::open(const QByteArray &displayName, QString *error)
{
    static std::once_flag handlerSet;
    std::call_once(handlerSet, [] {
        OwnDisplays &own = ownDisplays();
        std::lock_guard lock(own.lock);
        own.previous = XSetIOErrorHandler(onIoError);
    });
    Display *display = openWithXTest(displayName, error);
    if (!display)
        return nullptr;
    auto state = std::make_shared<State>(displayName);
    state->display = display;
    state->watch();
    return std::unique_ptr<TXTestKeySink>(new TXTestKeySink(std::move(state)));
}

TXTestKeySink::TXTestKeySink(std::shared_ptr<State> state) : m_state(std::move(state))
{
    // The thread holds the state too: should it have to be let go at the
    // end, it never touches freed memory.
    std::thread([state = m_state] { state->run(); }).detach();
}

TXTestKeySink::~TXTestKeySink()
{
    State &s = *m_state;
    std::unique_lock lock(s.lock);
    s.stop = true;
    s.wake.notify_all();
    if (s.done.wait_for(lock, kStopWait, [&s] { return s.finished; }))
        return;
    // Stuck on an X server that does not answer: a cut connection makes
    // Xlib give up.
    if (const int fd = s.fd.load(); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (!s.done.wait_for(lock, kStopWait, [&s] { return s.finished; }))
        PnLog().Info(QStringLiteral("Key output: the X display does not answer; its connection is left behind"));
}

void TXTestKeySink::SendKeys(const std::vector<KeyRecord> &records)
{
    State &s = *m_state;
    {
        std::lock_guard lock(s.lock);
        for (const KeyRecord &r : records)
            applyTo(s.wantedDown, r);
        s.queue.insert(s.queue.end(), records.begin(), records.end());
        ++s.queuedCalls;
        if (s.queue.size() > kMaxQueued)
            s.cutQueue();
    }
    s.wake.notify_one();
}

bool TXTestKeySink::waitUntilSent(int timeoutMs) const
{
    State &s = *m_state;
    std::unique_lock lock(s.lock);
    const quint64 target = s.queuedCalls;
    return s.done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&s, target] { return s.doneCalls >= target || s.finished; });
}

} // namespace pn::keyout
