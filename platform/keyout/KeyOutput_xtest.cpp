#include "platform/keyout/KeyOutput_xtest.h"
#include "platform/keyout/KeyCodeMap.h"

#include "common/LogFile.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>
#include <X11/Xauth.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace pn::keyout {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records the X server may have queued before the sink stops keeping them:
// about 80 s of one held key's repeats.
constexpr size_t kMaxQueued = 4096;
constexpr auto kReconnectEvery = 1s;
// A display that has not answered a connection in this time is tried again
// later: it may be restarting, stopped, or a socket nobody serves.
constexpr auto kConnectWait = 2s;
// Past the end's bound the worker leaves by itself; this is how long the end
// waits for that before it cuts the connection under an xcb call.
constexpr auto kCutGrace = 100ms;

const QByteArray kCookieKind = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");
// Address families of authority file entries (X.h's, which brings macros
// that clash with everything).
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

// Waits until a socket is ready for `events` (or failed); false when the
// time is up. The worker's own waits also end early at the sink's end.
using WaitFor = std::function<bool(int fd, short events)>;

bool writeAll(int fd, const QByteArray &bytes, const WaitFor &waitFor)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool readAll(int fd, char *into, size_t size, const WaitFor &waitFor)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, into + done, size - done, MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLIN))
                return false;
        } else {
            return false; // closed, or failed
        }
    }
    return true;
}

// Where a display name says its X server listens, and what names the
// display in an authority file.
struct DisplayPlace {
    std::vector<std::pair<sockaddr_storage, socklen_t>> sockets; // tried in order
    unsigned short family = FamilyLocal;
    QByteArray address; // the host name for a local display, else the raw address
    QByteArray number;
};

QByteArray hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

std::optional<DisplayPlace> placeOf(const QByteArray &name, QString *error)
{
    char *hostText = nullptr;
    int number = 0, screen = 0;
    if (name.isEmpty() || !xcb_parse_display(name.constData(), &hostText, &number, &screen)) {
        *error = QStringLiteral("the X display name can't be read");
        return std::nullopt;
    }
    const QByteArray host(hostText);
    std::free(hostText);

    DisplayPlace place;
    place.number = QByteArray::number(number);
    place.address = hostName();
    if (host.isEmpty() || host == "unix") {
        // The abstract name first, as X servers on Linux offer it and it
        // reaches the server from a sandbox too; then the socket file.
        const QByteArray path = "/tmp/.X11-unix/X" + place.number;
        for (bool abstract : {true, false}) {
            sockaddr_storage storage{};
            auto *un = reinterpret_cast<sockaddr_un *>(&storage);
            un->sun_family = AF_UNIX;
            const size_t offset = abstract ? 1 : 0;
            std::memcpy(un->sun_path + offset, path.constData(), size_t(path.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
            place.sockets.emplace_back(storage, length);
        }
        return place;
    }

    const quint16 port = quint16(6000 + number);
    sockaddr_storage storage{};
    in_addr v4{};
    in6_addr v6{};
    bool loopback = false;
    if (host == "localhost" || ::inet_pton(AF_INET, host.constData(), &v4) == 1) {
        if (host == "localhost")
            v4.s_addr = htonl(INADDR_LOOPBACK);
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr = v4;
        place.sockets.emplace_back(storage, socklen_t(sizeof(sockaddr_in)));
        loopback = (ntohl(v4.s_addr) >> 24) == 127;
        if (!loopback) {
            place.family = kFamilyInternet;
            place.address = QByteArray(reinterpret_cast<const char *>(&v4), sizeof v4);
        }
    } else if (::inet_pton(AF_INET6, host.constData(), &v6) == 1) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        in6->sin6_addr = v6;
        place.sockets.emplace_back(storage, socklen_t(sizeof(sockaddr_in6)));
        loopback = IN6_IS_ADDR_LOOPBACK(&v6);
        if (!loopback) {
            place.family = kFamilyInternet6;
            place.address = QByteArray(reinterpret_cast<const char *>(&v6), sizeof v6);
        }
    } else {
        *error = QStringLiteral("the X display is on a host given by name, which is not looked up");
        return std::nullopt;
    }
    return place;
}

struct Cookie {
    QByteArray name;
    QByteArray data;
};

// The display's cookie from the authority file; none when the file has no
// entry for it (a server without access control needs none).
std::optional<Cookie> cookieFor(const QByteArray &authFile, const DisplayPlace &place)
{
    if (authFile.isEmpty())
        return std::nullopt;
    FILE *file = std::fopen(authFile.constData(), "rbe");
    if (!file)
        return std::nullopt;
    std::optional<Cookie> found;
    while (!found) {
        Xauth *entry = XauReadAuth(file);
        if (!entry)
            break;
        const QByteArray address(entry->address, entry->address_length);
        const QByteArray number(entry->number, entry->number_length);
        const QByteArray kind(entry->name, entry->name_length);
        if ((entry->family == FamilyWild || (entry->family == place.family && address == place.address))
            && (number.isEmpty() || number == place.number) && kind == kCookieKind)
            found = Cookie{kind, QByteArray(entry->data, entry->data_length)};
        XauDisposeAuth(entry);
    }
    std::fclose(file);
    return found;
}

// A connected stream socket, non-blocking; -1 when none within the deadline.
int connectTo(const sockaddr_storage &address, socklen_t length, const WaitFor &waitFor)
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    if (!connected && errno == EINPROGRESS && waitFor(fd, POLLOUT)) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    if (address.ss_family != AF_UNIX) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

QByteArray pad4(QByteArray bytes)
{
    bytes.append((4 - bytes.size() % 4) % 4, '\0');
    return bytes;
}

// The opening of an X connection, in this machine's byte order.
QByteArray setupRequest(const std::optional<Cookie> &cookie)
{
    const quint16 one = 1;
    const bool little = *reinterpret_cast<const char *>(&one) == 1;
    QByteArray request;
    request.append(little ? 'l' : 'B').append('\0');
    const auto card16 = [&request](quint16 v) { request.append(reinterpret_cast<const char *>(&v), 2); };
    card16(11); // protocol 11.0
    card16(0);
    card16(quint16(cookie ? cookie->name.size() : 0));
    card16(quint16(cookie ? cookie->data.size() : 0));
    card16(0);
    if (cookie)
        request += pad4(cookie->name) + pad4(cookie->data);
    return request;
}

// Whether an X server answers a connection on fd before the deadline. xcb
// waits for the server's answer without a bound, so a connection is handed
// to it only after a server answered this one; the reason of a refusal
// goes to *why.
bool answers(int fd, const std::optional<Cookie> &cookie, const WaitFor &waitFor, QString *why)
{
    char header[8] = {};
    if (!writeAll(fd, setupRequest(cookie), waitFor) || !readAll(fd, header, sizeof header, waitFor)) {
        *why = QStringLiteral("the X display does not answer");
        return false;
    }
    if (header[0] == 1)
        return true;
    if (header[0] == 0) {
        QByteArray reason(quint8(header[1]), '\0');
        readAll(fd, reason.data(), size_t(reason.size()), waitFor);
        // The server's words stay on the log line.
        for (char &c : reason)
            if (c < ' ' || c > '~')
                c = ' ';
        *why = QStringLiteral("the X display refused the connection: ") + QString::fromLatin1(reason).simplified();
    } else {
        *why = QStringLiteral("the X display asks for a way of logging in this program lacks");
    }
    return false;
}

// Records handed over by one SendKeys call (or what a cut queue became).
struct Batch {
    std::vector<KeyRecord> records;
    std::set<int> downBefore; // keys down once everything handed over before it is sent
    quint64 call = 0;         // the SendKeys calls it finishes
    Batch *next = nullptr;
};

void applyTo(std::set<int> &down, const KeyRecord &r)
{
    if (r.action == KeyAction::Up)
        down.erase(r.virtualKey);
    else
        down.insert(r.virtualKey);
}

void freeBatches(Batch *list)
{
    while (list)
        delete std::exchange(list, list->next);
}

} // namespace

struct TXTestKeySink::State {
    State(DisplayPlace where, QByteArray cookieFile) : place(std::move(where)), authFile(std::move(cookieFile))
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~State()
    {
        freeBatches(inbox.exchange(nullptr));
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    const DisplayPlace place;
    const QByteArray authFile;
    int wakeFd = -1; // counts up when records or the end arrive

    // Handed from the callers to the worker without a lock: the callers
    // come one at a time (under the key object's lock), so a list the
    // worker takes whole is all it needs. Newest first.
    std::atomic<Batch *> inbox{nullptr};
    std::atomic<size_t> pending{0}; // records in the inbox
    std::atomic<bool> cutLogged{false};
    std::atomic<quint64> queuedCalls{0};
    // The callers' own.
    std::set<int> wantedDown; // keys down once every record handed over is sent
    quint64 calls = 0;

    // Set by Finish before `stopping`; read by the worker after it.
    Clock::time_point stopAt{};
    std::atomic<bool> stopping{false};

    // The worker's word to waiters.
    mutable std::mutex doneLock;
    mutable std::condition_variable doneChanged;
    quint64 doneCalls = 0;
    bool finished = false;

    // The socket under the worker's connection, for Finish to cut. The
    // worker clears it before it closes the socket, so the one cut is
    // never a descriptor closed and handed out again.
    std::mutex fdLock;
    int liveFd = -1;

    // The worker's own.
    xcb_connection_t *conn = nullptr;
    Clock::time_point nextAttempt{};
    bool everConnected = false;
    bool absenceLogged = false;
    bool refusalLogged = false;

    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void clearWake() const
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
    }

    // --- the callers' side -------------------------------------------------

    void push(Batch *b)
    {
        pending.fetch_add(b->records.size());
        b->next = inbox.load(std::memory_order_relaxed);
        while (!inbox.compare_exchange_weak(b->next, b, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // When the X server has not taken keys for long: what is still queued
    // becomes what brings the keys from where the taken records leave them
    // to where the callers want them.
    void cutQueue()
    {
        Batch *left = inbox.exchange(nullptr, std::memory_order_acq_rel);
        if (!left)
            return; // the worker took everything meanwhile
        Batch *oldest = left;
        size_t records = 0;
        for (Batch *b = left; b; b = b->next) {
            records += b->records.size();
            oldest = b;
        }
        auto *cut = new Batch;
        cut->downBefore = oldest->downBefore;
        cut->call = left->call;
        for (int key : cut->downBefore)
            if (!wantedDown.count(key))
                cut->records.push_back({key, KeyAction::Up});
        for (int key : wantedDown)
            if (!cut->downBefore.count(key))
                cut->records.push_back({key, KeyAction::Down});
        freeBatches(left);
        pending.fetch_sub(records);
        push(cut);
        if (!cutLogged.exchange(true))
            PnLog().Info(QStringLiteral("Key output: the X display takes no keys; keys are dropped until it does"));
    }

    // --- the worker's side -------------------------------------------------

    // Everything handed over so far, oldest first.
    Batch *take()
    {
        Batch *list = inbox.exchange(nullptr, std::memory_order_acquire);
        Batch *oldestFirst = nullptr;
        size_t records = 0;
        while (list) {
            Batch *next = list->next;
            list->next = oldestFirst;
            oldestFirst = list;
            records += list->records.size();
            list = next;
        }
        pending.fetch_sub(records);
        return oldestFirst;
    }

    bool stopRequested() const { return stopping.load(std::memory_order_acquire); }

    std::optional<Clock::time_point> limit(std::optional<Clock::time_point> deadline) const
    {
        if (!stopRequested())
            return deadline;
        return deadline ? std::min(*deadline, stopAt) : stopAt;
    }

    void markDone(quint64 call)
    {
        {
            std::lock_guard guard(doneLock);
            doneCalls = std::max(doneCalls, call);
        }
        doneChanged.notify_all();
    }

    void disconnect()
    {
        int fd = -1;
        {
            std::lock_guard guard(fdLock);
            fd = std::exchange(liveFd, -1);
        }
        if (conn)
            xcb_disconnect(conn);
        conn = nullptr;
        if (fd >= 0)
            ::close(fd);
    }

    void lose()
    {
        disconnect();
        PnLog().Info(QStringLiteral("Key output: the X display was lost; keys are not typed until it is back"));
    }

    enum class Reply { Came, Lost, TimedOut, MoreToSend };

    // Waits for the reply to request `sequence`; the end's deadline bounds
    // the wait as well as `deadline` does. Once the end came, records still
    // queued are written before any more waiting, so an X server stopped for
    // a moment finds the releases of held keys waiting when it runs again
    // within the end's bound (what a client that went away wrote, it drops).
    Reply waitReply(unsigned int sequence, std::optional<Clock::time_point> deadline)
    {
        const int fd = xcb_get_file_descriptor(conn);
        for (;;) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (xcb_poll_for_reply(conn, sequence, &reply, &error)) {
                std::free(reply);
                std::free(error);
                return Reply::Came;
            }
            if (xcb_connection_has_error(conn))
                return Reply::Lost;
            if (stopRequested() && inbox.load(std::memory_order_acquire))
                return Reply::MoreToSend;
            const std::optional<Clock::time_point> until = limit(deadline);
            if (until && Clock::now() >= *until)
                return Reply::TimedOut;
            pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(p, 2, until ? msUntil(*until) : -1) < 0 && errno != EINTR)
                return Reply::Lost;
            if (p[1].revents & POLLIN)
                clearWake(); // more records, or the end: its deadline is read above
        }
    }

    // Reads what the server sent unasked; false when the connection broke.
    bool drainEvents()
    {
        bool refused = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn)) {
            refused = refused || event->response_type == 0;
            std::free(event);
        }
        if (refused && !std::exchange(refusalLogged, true))
            PnLog().Error(QStringLiteral("Key output: XTest refused a key event"));
        return !xcb_connection_has_error(conn);
    }

    // Waits on a socket until `deadline` or the end's, whichever is first.
    bool waitSocket(int fd, short events, Clock::time_point deadline)
    {
        for (;;) {
            const Clock::time_point until = *limit(deadline);
            if (Clock::now() >= until)
                return false;
            pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
            const int n = ::poll(p, 2, msUntil(until));
            if (n < 0 && errno != EINTR)
                return false;
            if (p[0].revents)
                return true;
            if (p[1].revents & POLLIN)
                clearWake();
        }
    }

    void connect()
    {
        const Clock::time_point now = Clock::now();
        nextAttempt = now + kReconnectEvery;
        const Clock::time_point deadline = now + kConnectWait;
        const WaitFor waitFor = [this, deadline](int fd, short events) { return waitSocket(fd, events, deadline); };
        const std::optional<Cookie> cookie = cookieFor(authFile, place);

        QString why = QStringLiteral("no X server listens on the display");
        const std::pair<sockaddr_storage, socklen_t> *answering = nullptr;
        for (const auto &address : place.sockets) {
            const int fd = connectTo(address.first, address.second, waitFor);
            if (fd < 0)
                continue;
            const bool ok = answers(fd, cookie, waitFor, &why);
            ::close(fd);
            if (ok) {
                answering = &address;
                break;
            }
        }
        if (answering && connectXcb(*answering, cookie, waitFor, deadline, &why)) {
            if (everConnected)
                PnLog().Info(QStringLiteral("Key output: the X display is back"));
            else if (absenceLogged)
                PnLog().Info(QStringLiteral("Key output: the X display answers; keys are typed there"));
            everConnected = true;
            absenceLogged = false;
            return;
        }
        if (!everConnected && !std::exchange(absenceLogged, true))
            PnLog().Info(QStringLiteral("Key output: ") + why + QStringLiteral("; keys are not typed until it answers"));
    }

    bool connectXcb(const std::pair<sockaddr_storage, socklen_t> &address, const std::optional<Cookie> &cookie,
                    const WaitFor &waitFor, Clock::time_point deadline, QString *why)
    {
        const int fd = connectTo(address.first, address.second, waitFor);
        if (fd < 0)
            return false;
        // xcb gets a twin of the socket and closes it itself; the one kept
        // here stays open until the connection is over, for Finish to cut.
        const int forXcb = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (forXcb < 0) {
            ::close(fd);
            return false;
        }
        {
            std::lock_guard guard(fdLock);
            liveFd = fd;
        }
        // An end that came before the socket could be cut: xcb must not
        // start waiting on it.
        if (stopRequested()) {
            ::close(forXcb);
            disconnect();
            return false;
        }
        QByteArray name = cookie ? cookie->name : QByteArray();
        QByteArray data = cookie ? cookie->data : QByteArray();
        xcb_auth_info_t auth{int(name.size()), name.data(), int(data.size()), data.data()};
        conn = xcb_connect_to_fd(forXcb, cookie ? &auth : nullptr);
        if (xcb_connection_has_error(conn)) {
            *why = QStringLiteral("the X display closed the connection");
            disconnect();
            return false;
        }
        // Asked for without waiting, then known once a later request's reply
        // came: xcb would wait for it without a bound.
        xcb_prefetch_extension_data(conn, &xcb_test_id);
        const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(conn);
        if (xcb_flush(conn) <= 0 || waitReply(sync.sequence, deadline) != Reply::Came) {
            *why = QStringLiteral("the X display does not answer");
            disconnect();
            return false;
        }
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(conn, &xcb_test_id);
        if (!xtest || !xtest->present) {
            *why = QStringLiteral("the X display has no XTest extension");
            disconnect();
            return false;
        }
        return true;
    }

    void fake(uint8_t type, uint8_t keycode)
    {
        xcb_test_fake_input(conn, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    void send(const std::vector<KeyRecord> &records)
    {
        for (const KeyRecord &r : records) {
            const int code = xKeyCode(r.virtualKey);
            if (code == 0)
                continue;
            const auto keycode = uint8_t(code);
            switch (r.action) {
            case KeyAction::Down:
                fake(XCB_KEY_PRESS, keycode);
                break;
            case KeyAction::Up:
                fake(XCB_KEY_RELEASE, keycode);
                break;
            case KeyAction::Repeat:
                fake(XCB_KEY_RELEASE, keycode);
                fake(XCB_KEY_PRESS, keycode);
                break;
            }
        }
        // The server has taken the events once it answers a request sent
        // after them; a failing display shows up here.
        const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(conn);
        const Reply reply = xcb_flush(conn) > 0 ? waitReply(sync.sequence, std::nullopt) : Reply::Lost;
        if (reply == Reply::Lost || !drainEvents())
            lose();
    }

    void run()
    {
        for (;;) {
            if (stopRequested() && Clock::now() >= stopAt)
                break; // what is left is dropped
            if (!conn && !stopRequested() && Clock::now() >= nextAttempt)
                connect();
            if (Batch *taken = take()) {
                std::vector<KeyRecord> records;
                quint64 call = 0;
                for (Batch *b = taken; b; b = b->next) {
                    records.insert(records.end(), b->records.begin(), b->records.end());
                    call = b->call;
                }
                freeBatches(taken);
                // Keys sent while there is no display are dropped.
                if (conn)
                    send(records);
                markDone(call);
                if (!inbox.load(std::memory_order_acquire))
                    cutLogged.store(false); // the server takes keys again
                continue;
            }
            // What was queued before the end went out above: the releases
            // of keys held at shutdown are among it.
            if (stopRequested())
                break;
            pollfd p[2] = {{wakeFd, POLLIN, 0}, {conn ? xcb_get_file_descriptor(conn) : -1, POLLIN, 0}};
            const int timeout = conn ? -1 : msUntil(nextAttempt);
            if (::poll(p, 2, timeout) < 0 && errno != EINTR)
                break;
            if (p[0].revents & POLLIN)
                clearWake();
            if (conn && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !drainEvents())
                lose();
        }
        disconnect();
        {
            std::lock_guard guard(doneLock);
            finished = true;
        }
        doneChanged.notify_all();
    }

    // Makes a worker stuck in an xcb call give up.
    void cut()
    {
        std::lock_guard guard(fdLock);
        if (liveFd >= 0)
            ::shutdown(liveFd, SHUT_RDWR);
    }
};

std::unique_ptr<TXTestKeySink> TXTestKeySink::create(const QByteArray &displayName, QString *error)
{
    // The environment is read here, on the caller's thread, never by the worker.
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    QString why;
    if (name.isEmpty()) {
        why = QStringLiteral("no X display is set (DISPLAY)");
    } else if (std::optional<DisplayPlace> place = placeOf(name, &why)) {
        QByteArray authFile = qgetenv("XAUTHORITY");
        if (authFile.isEmpty() && !qgetenv("HOME").isEmpty())
            authFile = qgetenv("HOME") + "/.Xauthority";
        auto state = std::make_unique<State>(std::move(*place), std::move(authFile));
        if (state->wakeFd >= 0)
            return std::unique_ptr<TXTestKeySink>(new TXTestKeySink(std::move(state)));
        why = QStringLiteral("no event descriptor: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (error)
        *error = why;
    return nullptr;
}

TXTestKeySink::TXTestKeySink(std::unique_ptr<State> state)
    : m_state(std::move(state)), m_worker([s = m_state.get()] {
          try {
              s->run();
          } catch (...) {
              s->disconnect();
              {
                  std::lock_guard guard(s->doneLock);
                  s->finished = true;
              }
              s->doneChanged.notify_all();
          }
      })
{
}

TXTestKeySink::~TXTestKeySink()
{
    Finish(kFinishBound);
}

void TXTestKeySink::Finish(std::chrono::milliseconds bound)
{
    if (!m_worker.joinable())
        return;
    State &s = *m_state;
    const Clock::time_point deadline = Clock::now() + bound;
    s.stopAt = deadline;
    s.stopping.store(true, std::memory_order_release);
    s.wake();
    {
        std::unique_lock lock(s.doneLock);
        s.doneChanged.wait_until(lock, deadline + kCutGrace, [&s] { return s.finished; });
    }
    // Still inside xcb (a write to a server that reads no more, a server
    // that takes the connection and never answers): a cut socket ends it.
    s.cut();
    m_worker.join();
}

void TXTestKeySink::SendKeys(const std::vector<KeyRecord> &records)
{
    State &s = *m_state;
    auto *b = new Batch;
    b->records = records;
    b->downBefore = s.wantedDown;
    b->call = ++s.calls;
    for (const KeyRecord &r : records)
        applyTo(s.wantedDown, r);
    s.push(b);
    if (s.pending.load() > kMaxQueued)
        s.cutQueue();
    s.queuedCalls.store(s.calls);
    s.wake();
}

bool TXTestKeySink::waitUntilSent(int timeoutMs) const
{
    State &s = *m_state;
    const quint64 target = s.queuedCalls.load();
    std::unique_lock lock(s.doneLock);
    return s.doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&s, target] { return s.doneCalls >= target || s.finished; });
}

} // namespace pn::keyout
