#include "server/core/PnPanelServer.h"

#include "common/Json.h"
#include "common/LogFile.h"
#include "common/PortOwner.h"
#include "common/TextUtil.h"
#include "server/core/PnFrameCodec.h"
#include "server/core/PnProtocol.h"
#include "server/core/PnUiFiles.h"

#include <QUuid>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

void logError(const QString &context, const QString &message)
{
    PnLog().Error(context + QStringLiteral(":: ") + message);
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The bind failure in words; a port in use is said to be taken, and by
// whom. It ends with the way out, as the port is not tried again.
QString bindFailure(quint16 port, int err)
{
    const QString text = QStringLiteral("can't listen on port %1: ").arg(port);
    const QString settings = QStringLiteral("choose another TCP Port in Settings (and on the devices), then start "
                                            "PnServer again; it does not try this port again by itself");
    const QString devices = QStringLiteral(". Devices can't connect to PnServer until it listens on a free port: ");
    if (err != EADDRINUSE)
        return text + errnoText(err) + devices + settings;
    if (pn::portHeldByThisProcess(port, SOCK_STREAM))
        return text + QStringLiteral("the port is taken by a TCP listener of this server set to the same port")
            + devices + QStringLiteral("give that listener another port, or ") + settings;
    return text + QStringLiteral("the port is taken by another program") + devices
        + QStringLiteral("end that program, or ") + settings;
}

void wake(int fd)
{
    const quint64 one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

void clearWake(int fd)
{
    quint64 v;
    [[maybe_unused]] auto n = ::read(fd, &v, sizeof v);
}

// Queued output beyond this is dropped with the device: a peer that takes
// bytes slowly must not make us hold an unbounded backlog.
constexpr qint64 kMaxQueuedBytes = 64 * 1024 * 1024;
constexpr int kDeviceSendBufferBytes = 256 * 1024;

// Errors that mean the peer went away (closed, reset, unreachable, or
// silent past the user timeout): the connection's end, not a fault here.
bool peerGoneError(int err)
{
    return err == EPIPE || err == ECONNRESET || err == ETIMEDOUT || err == EHOSTUNREACH || err == ENETUNREACH
        || err == ENOTCONN || err == ECONNABORTED;
}

// A peer that vanishes without a word (out of radio range, powered off)
// must not keep its keys down: what we send (variables every 100 ms to a
// logged-in device) left unacknowledged past the user timeout ends the
// connection, also while its window stays closed; with nothing to send,
// keep-alive probes find it out. Each read is acknowledged once its frames
// are handled, so a device whose socket waits for our acknowledgement
// before it sends its next small frame (Nagle) does not wait for the
// delayed one.
void setDeviceSocketOptions(int fd, int peerTimeoutMs)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // What the kernel holds for a device lies beyond reordering: kept
    // small, a variables frame goes ahead of nearly all that waits for a
    // device that reads slowly (a LAN still sees tens of MB a second).
    const int sendBuffer = kDeviceSendBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const unsigned userTimeout = unsigned(std::max(peerTimeoutMs, 1));
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = std::max(1, peerTimeoutMs / 2000), interval = 1, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

void quickAck(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// The peer's address as text (an IPv4 one as such, also when it came
// mapped into IPv6): what its limits are kept for, whole.
std::pair<QString, quint16> peerText(const sockaddr_storage &peer)
{
    char text[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (peer.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&peer);
        port = ntohs(a->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr))
            ::inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    } else {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&peer);
        port = ntohs(a->sin_port);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    }
    return {QString::fromLatin1(text), port};
}

// Lines about a connection's comings and goings: they may draw on its
// address's own share of the log.
void doorDebug(const QString &text)
{
    TPnLogDoorScope door;
    PnLog().Debug(text);
}

void doorInfo(const QString &text)
{
    TPnLogDoorScope door;
    PnLog().Info(text);
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString NewClientId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---- connection ----

class TPnPanelServer::Connection {
public:
    Connection(std::uint64_t id, int fd, QString peerIp, quint16 peerPort)
        : id(id), fd(fd), peerIp(std::move(peerIp)), peerPort(peerPort)
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Writes at once what the socket takes and queues the rest, keeping
    // frames whole and in order; a frame sent ahead goes before the queued
    // frames that are not under way yet (after those sent ahead before it).
    // False when the connection is broken.
    bool write(const QByteArray &frame, bool ahead = false)
    {
        bool signal = false;
        {
            std::lock_guard lock(sendMutex);
            if (broken)
                return false;
            qsizetype done = 0;
            if (queue.empty()) {
                const ssize_t n = ::send(fd, frame.constData(), std::size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    breakWith(QStringLiteral("send: ") + errnoText(errno), peerGoneError(errno));
                    signal = true;
                } else {
                    done = n > 0 ? qsizetype(n) : 0;
                }
            }
            if (!broken && done < frame.size()) {
                if (queue.empty()) {
                    lastProgress = Clock::now();
                    signal = true;
                }
                auto at = queue.begin();
                if (ahead) {
                    if (at != queue.end() && at->offset > 0)
                        ++at;
                    while (at != queue.end() && at->ahead)
                        ++at;
                } else {
                    at = queue.end();
                }
                queue.insert(at, Pending{frame, done, ahead});
                queuedBytes += frame.size() - done;
                if (queuedBytes > kMaxQueuedBytes) {
                    breakWith(QStringLiteral("more than %1 bytes waiting to be sent").arg(kMaxQueuedBytes));
                    signal = true;
                }
            }
        }
        if (signal)
            wake(wakeFd);
        return !isBroken();
    }

    // Connection thread: writes what the queue holds until the socket is full.
    void flush()
    {
        std::lock_guard lock(sendMutex);
        while (!broken && !queue.empty()) {
            auto &head = queue.front();
            const ssize_t n = ::send(fd, head.bytes.constData() + head.offset, std::size_t(head.bytes.size() - head.offset),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return;
                breakWith(QStringLiteral("send: ") + errnoText(errno), peerGoneError(errno));
                return;
            }
            lastProgress = Clock::now();
            head.offset += n;
            queuedBytes -= n;
            if (head.offset == head.bytes.size())
                queue.pop_front();
        }
    }

    bool hasQueued()
    {
        std::lock_guard lock(sendMutex);
        return !queue.empty();
    }
    // How long the queue has waited without a byte going out, if it waits.
    std::optional<Clock::time_point> stalledSince()
    {
        std::lock_guard lock(sendMutex);
        if (queue.empty())
            return std::nullopt;
        return lastProgress;
    }
    bool isBroken()
    {
        std::lock_guard lock(sendMutex);
        return broken;
    }
    QString brokenReason()
    {
        std::lock_guard lock(sendMutex);
        return brokenWhy;
    }
    // Broken because the peer went away, not through a fault of ours.
    bool brokenByPeer()
    {
        std::lock_guard lock(sendMutex);
        return brokenPeerGone;
    }
    void markBroken(const QString &why)
    {
        {
            std::lock_guard lock(sendMutex);
            breakWith(why);
        }
        wake(wakeFd);
    }
    void requestStop()
    {
        stopRequested.store(true);
        wake(wakeFd);
    }

    const std::uint64_t id; // as the door guard knows it
    const int fd;
    int wakeFd = -1;
    const QString peerIp; // also the address its limits are kept for
    const quint16 peerPort;
    std::atomic<bool> evicted{false}; // closed to make room; no longer counted
    // Connection thread only:
    int wrongKeys = 0;
    Clock::time_point loginDeadline; // while it has not logged in
    QString clientId;                  // set before the entry is attached, then only read
    TSmartIdListData *entry = nullptr; // guarded by the server's connection-list lock
    std::atomic<bool> stopRequested{false};
    pn::TPnFrameReader reader;         // connection thread only

private:
    struct Pending {
        QByteArray bytes;
        qsizetype offset = 0;
        bool ahead = false;
    };
    void breakWith(const QString &why, bool peerGone = false)
    {
        if (!broken) {
            broken = true;
            brokenWhy = why;
            brokenPeerGone = peerGone;
        }
        queue.clear();
        queuedBytes = 0;
    }

    std::mutex sendMutex; // guards what follows
    std::deque<Pending> queue;
    qint64 queuedBytes = 0;
    Clock::time_point lastProgress;
    bool broken = false;
    bool brokenPeerGone = false;
    QString brokenWhy;
};

// ---- server ----

TPnPanelServer::TPnPanelServer(TPnPanelServerHost &host, TSmartIdList &clients)
    : m_host(host), m_clients(clients)
{
}

TPnPanelServer::~TPnPanelServer()
{
    // Also waits for a connection thread an earlier bounded Deactivate left.
    Deactivate();
}

pn::Status TPnPanelServer::Activate(const TPnPanelServerConfig &config)
{
    if (m_active.load())
        return pn::Status::failure(QStringLiteral("the TCP server is already active"));
    m_config = config;
    m_maxConnections.store(config.MaxConnections);
    m_guard = std::make_unique<pn::TPnDoorGuard>(config.Door);

    int fd = -1;
    if (!config.LoopbackOnly) {
        // One dual-stack socket: every IPv6 and (mapped) IPv4 address.
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0) {
            const int off = 0, on = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_any;
            a.sin6_port = htons(config.Port);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                const int err = errno;
                ::close(fd);
                if (err != EAFNOSUPPORT && err != EADDRNOTAVAIL)
                    return pn::Status::failure(bindFailure(quint16(config.Port), err));
                fd = -1;
            }
        }
    }
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return pn::Status::failure(QStringLiteral("socket: ") + errnoText(errno));
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(config.LoopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        a.sin_port = htons(config.Port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            const int err = errno;
            ::close(fd);
            return pn::Status::failure(bindFailure(quint16(config.Port), err));
        }
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        return pn::Status::failure(QStringLiteral("listen: ") + errnoText(err));
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
    m_boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    PnLog().Debug(QStringLiteral("TCP Bind."));

    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        const int err = errno;
        ::close(fd);
        return pn::Status::failure(QStringLiteral("eventfd: ") + errnoText(err));
    }
    m_listenFd = fd;
    m_active.store(true);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return {};
}

bool TPnPanelServer::Deactivate(TimePoint until)
{
    if (!m_active.exchange(false))
        return waitForConnections(until);
    wake(m_stopFd);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;

    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(m_connMutex);
        all = m_connections;
    }
    for (auto &c : all)
        c->requestStop();
    all.clear();
    return waitForConnections(until);
}

bool TPnPanelServer::waitForConnections(TimePoint until)
{
    std::unique_lock lock(m_threadsMutex);
    for (Worker *idle : m_idleWorkers)
        idle->wake.notify_one();
    const auto ended = [this] { return m_threadCount == 0; };
    if (until == TimePoint::max()) {
        m_threadsDone.wait(lock, ended);
        return true;
    }
    return m_threadsDone.wait_until(lock, until, ended);
}

int TPnPanelServer::ConnectionCount() const
{
    std::lock_guard lock(m_connMutex);
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &c) { return !c->evicted.load(); }));
}

pn::TPnLogLimiter &TPnPanelServer::logLimiter() const
{
    return m_config.LogLimiter ? *m_config.LogLimiter : pn::PnLogLimiter();
}

// The devices MAXCONNECTIONS counts: logged in and not on their way out.
int TPnPanelServer::loggedInCount() const
{
    std::lock_guard lock(m_connMutex);
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &c) {
        return !c->evicted.load() && c->entry && c->entry->LoggedIn.load();
    }));
}

// Closes a connection that has not logged in, past its first seconds, for
// a newcomer. One that logged in meanwhile stays.
void TPnPanelServer::closeToMakeRoom(std::uint64_t id, const QString &newcomer)
{
    std::shared_ptr<Connection> victim;
    {
        std::lock_guard lock(m_connMutex);
        for (const auto &c : m_connections)
            if (c->id == id && !(c->entry && c->entry->LoggedIn.load()))
                victim = c;
        if (victim)
            victim->evicted.store(true);
    }
    if (!victim)
        return;
    {
        pn::TPnAddressLogGate gate(logLimiter(), victim->peerIp);
        TPnLogGateScope scope(&gate);
        doorDebug(QStringLiteral("[TCP] - Not logged in; closing %1:%2 to make room for a newcomer from %3")
                      .arg(victim->peerIp)
                      .arg(victim->peerPort)
                      .arg(newcomer));
    }
    // Its own thread sees the end and cleans up.
    ::shutdown(victim->fd, SHUT_RDWR);
}

// Logged in: it waits no more, unless the devices' limit is reached
// meanwhile; then it is closed (false).
bool TPnPanelServer::takeDevicePlace(Connection &conn)
{
    const int limit = m_maxConnections.load();
    if (limit > 0 && loggedInCount() >= limit) {
        doorDebug(QStringLiteral("[TCP] - Connection limit reached; closing: ") + conn.peerIp + u':'
                  + QString::number(conn.peerPort));
        conn.requestStop();
        return false;
    }
    m_guard->leave(conn.id);
    return true;
}

// Logged out by a wrong key: it waits to log in again, as a newcomer does.
void TPnPanelServer::waitAgain(Connection &conn)
{
    conn.loginDeadline = Clock::now() + std::chrono::milliseconds(m_config.LoginTimeoutMs);
    const auto room = m_guard->arrive(conn.id, conn.peerIp);
    if (room.giveWay)
        closeToMakeRoom(room.giveWay, conn.peerIp);
    if (!room.admitted) {
        doorDebug(QStringLiteral("[TCP] - Logged out with no room to wait; closing: ") + conn.peerIp + u':'
                  + QString::number(conn.peerPort));
        conn.requestStop();
    }
}

// A key is compared only with one of its address's checks in hand. Without
// one it waits for its turn, still ending at the login deadline, when the
// peer closes, or when the server stops or closes it: false then (the
// connection is on its way out).
bool TPnPanelServer::awaitKeyCheck(Connection &conn)
{
    for (;;) {
        if (conn.stopRequested.load() || conn.isBroken() || conn.evicted.load())
            return false;
        bool loggedIn = false;
        {
            std::lock_guard lock(m_connMutex);
            loggedIn = conn.entry && conn.entry->LoggedIn.load();
        }
        const auto now = Clock::now();
        if (!loggedIn && now >= conn.loginDeadline) {
            doorDebug(QStringLiteral("[TCP] - Not logged in within %1 s; closing: ").arg(m_config.LoginTimeoutMs / 1000.0)
                      + conn.peerIp + u':' + QString::number(conn.peerPort));
            conn.requestStop();
            return false;
        }
        pn::DoorClock::time_point turn;
        if (m_guard->takeKeyCheck(conn.peerIp, turn))
            return true;
        auto until = std::min<Clock::time_point>(turn, loggedIn ? turn : conn.loginDeadline);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        // Not POLLIN: the frames after the key stay unread until its turn.
        pollfd fds[2] = {{conn.fd, POLLRDHUP, 0}, {conn.wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, int(std::clamp<qint64>(ms, 1, 1000))) > 0) {
            if (fds[1].revents & POLLIN)
                clearWake(conn.wakeFd);
            if (conn.stopRequested.load() || conn.isBroken() || conn.evicted.load())
                return false;
            if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                doorDebug(QStringLiteral("[TCP] - Closed by the peer while its key waited: ") + conn.peerIp + u':'
                          + QString::number(conn.peerPort));
                conn.requestStop();
                return false;
            }
        }
    }
}

void TPnPanelServer::acceptLoop()
{
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    while (m_active.load()) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            logError(QStringLiteral("[TCP] "), QStringLiteral("poll: ") + errnoText(errno));
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // All that waits, a bounded batch between looks at the stop.
        for (int taken = 0; taken < 256; ++taken) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                    logError(QStringLiteral("[TCP] "), QStringLiteral("accept: ") + errnoText(errno));
                    // Out of descriptors and the like: don't spin on it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                if (errno != ECONNABORTED && errno != EINTR)
                    break;
                continue;
            }
            admit(fd, peer);
        }
    }
}

void TPnPanelServer::admit(int fd, const sockaddr_storage &peer)
{
    // Hosts that open connections at full speed leave many of them closed
    // before they are taken: those go for a syscall, so the queue a
    // device's connection waits in drains fast.
    pollfd gone{fd, POLLRDHUP, 0};
    if (::poll(&gone, 1, 0) > 0) {
        ::close(fd);
        return;
    }
    const auto [address, port] = peerText(peer);
    // Turned away before any greeting: every device MAXCONNECTIONS allows
    // is logged in, or the newcomer finds no room to wait.
    const int limit = m_maxConnections.load();
    if (limit > 0 && loggedInCount() >= limit) {
        ::close(fd);
        return;
    }
    const std::uint64_t id = ++m_nextId;
    const auto room = m_guard->arrive(id, address);
    if (room.giveWay)
        closeToMakeRoom(room.giveWay, address);
    if (!room.admitted) {
        ::close(fd);
        return;
    }
    setDeviceSocketOptions(fd, m_config.PeerTimeoutMs);
    auto conn = std::make_shared<Connection>(id, fd, address, port);
    conn->loginDeadline = Clock::now() + std::chrono::milliseconds(m_config.LoginTimeoutMs);
    if (conn->wakeFd < 0) {
        m_guard->leave(id);
        return; // the destructor closes the socket
    }
    {
        std::lock_guard lock(m_connMutex);
        m_connections.push_back(conn);
    }
    {
        // A thread that served a connection before takes it, if one waits:
        // hosts that open and drop connections at full speed cost no
        // thread each.
        std::lock_guard lock(m_threadsMutex);
        if (!m_idleWorkers.empty()) {
            Worker *idle = m_idleWorkers.back();
            m_idleWorkers.pop_back();
            idle->next = conn;
            idle->wake.notify_one();
            return;
        }
        ++m_threadCount;
    }
    try {
        std::thread([this, conn] { serveConnections(conn); }).detach();
    } catch (const std::exception &e) {
        logError(QStringLiteral("[Connecting #1] "), QString::fromLocal8Bit(e.what()));
        m_guard->leave(id);
        {
            std::lock_guard lock(m_connMutex);
            std::erase(m_connections, conn);
        }
        std::lock_guard lock(m_threadsMutex);
        --m_threadCount;
        m_threadsDone.notify_all();
    }
}

// A connection thread: serves its connection, then waits a while for the
// next one instead of ending.
void TPnPanelServer::serveConnections(std::shared_ptr<Connection> conn)
{
    Worker self;
    std::unique_lock lock(m_threadsMutex, std::defer_lock);
    while (conn) {
        runConnection(conn);
        conn.reset();
        lock.lock();
        if (!m_active.load() || int(m_idleWorkers.size()) >= kIdleWorkers)
            break;
        m_idleWorkers.push_back(&self);
        self.wake.wait_for(lock, std::chrono::seconds(30), [&] { return self.next || !m_active.load(); });
        std::erase(m_idleWorkers, &self);
        conn = std::move(self.next);
        if (conn)
            lock.unlock();
    }
    if (!lock.owns_lock())
        lock.lock();
    --m_threadCount;
    m_threadsDone.notify_all();
}

void TPnPanelServer::runConnection(const std::shared_ptr<Connection> &connRef)
{
    {
        std::shared_ptr<Connection> conn = connRef; // this thread's own reference
        pn::TPnAddressLogGate gate(logLimiter(), conn->peerIp);
        TPnLogGateScope scope(&gate);
        try {
            connectionStart(*conn);
            connectionLoop(*conn);
        } catch (const std::exception &e) {
            // What escapes a handler ends the connection.
            PnLog().Info(QString::fromUtf8(e.what()));
        } catch (...) {
            PnLog().Info(QStringLiteral("unknown error on a panel connection"));
        }
        try {
            connectionEnd(*conn);
        } catch (const std::exception &e) {
            logError(QStringLiteral("[Disconnecting #1] "), QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
}

void TPnPanelServer::connectionStart(Connection &conn)
{
    doorDebug(QStringLiteral("[TCP] - Connection from: ") + conn.peerIp);
    try {
        TSmartIdListData *entry = m_clients.Add();
        entry->PeerIP = conn.peerIp;
        entry->ClientId = NewClientId();
        entry->Connected = QDateTime::currentDateTime();
        conn.clientId = entry->ClientId;
        {
            std::lock_guard lock(m_connMutex);
            conn.entry = entry;
        }
        const auto pause = std::chrono::milliseconds(m_config.GreetingPauseMs);
        std::this_thread::sleep_for(pause);
        conn.write(pn::encodeFrame(MSG_WELCOME, QByteArray(pn::kWelcomeText)));
        std::this_thread::sleep_for(pause);
        conn.write(pn::encodeFrame(MSG_SERVER_VERSION, QByteArray(pn::kServerVersionText)));
        conn.write(pn::encodeEmptyFrame(MSG_LOGIN_REQUEST));
    } catch (const std::exception &e) {
        logError(QStringLiteral("[Connecting #1] "), QString::fromUtf8(e.what()));
    }
}

void TPnPanelServer::connectionLoop(Connection &conn)
{
    const auto sendDeadline = std::chrono::milliseconds(m_config.SendDeadlineMs);
    const auto readTimeout = std::chrono::milliseconds(m_config.ReadTimeoutMs);
    auto lastRead = Clock::now();
    char buf[64 * 1024];

    for (;;) {
        bool loggedIn = false;
        {
            std::lock_guard lock(m_connMutex);
            if (!conn.entry) {
                // Nothing to serve it as; closing is all that is left.
                PnLog().Info(QStringLiteral("Client data not found!"));
                return;
            }
            loggedIn = conn.entry->LoggedIn.load();
        }
        if (!loggedIn && Clock::now() >= conn.loginDeadline) {
            doorDebug(QStringLiteral("[TCP] - Not logged in within %1 s; closing: ").arg(m_config.LoginTimeoutMs / 1000.0)
                      + conn.peerIp + u':' + QString::number(conn.peerPort));
            ::shutdown(conn.fd, SHUT_RDWR);
            return;
        }
        if (conn.stopRequested.load()) {
            // Let what is queued (the shutdown frame) leave within the
            // deadline, then close our side.
            const auto until = Clock::now() + sendDeadline;
            while (conn.hasQueued() && !conn.isBroken() && Clock::now() < until) {
                pollfd p{conn.fd, POLLOUT, 0};
                ::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()) + 1);
                conn.flush();
            }
            ::shutdown(conn.fd, SHUT_WR);
            // Unread input would turn our close into a reset that can
            // destroy the frames the device has not read yet.
            while (::recv(conn.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            return;
        }
        if (conn.isBroken()) {
            if (conn.brokenByPeer())
                doorDebug(QStringLiteral("[TCP] - Connection lost: ") + conn.peerIp + u':' + QString::number(conn.peerPort)
                              + QStringLiteral(": ") + conn.brokenReason());
            else
                logError(QStringLiteral("[Send Data #1] "), conn.brokenReason());
            ::shutdown(conn.fd, SHUT_RDWR);
            return;
        }

        // Sleep until input, room for queued output, a wake-up, or the
        // nearest deadline.
        int timeoutMs = -1;
        const auto now = Clock::now();
        auto consider = [&](Clock::time_point at) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count() + 1;
            const int t = int(std::clamp<qint64>(ms, 0, qint64(1) << 30));
            timeoutMs = timeoutMs < 0 ? t : qMin(timeoutMs, t);
        };
        const auto stalled = conn.stalledSince();
        if (stalled)
            consider(*stalled + sendDeadline);
        if (conn.reader.hasPartialFrame())
            consider(lastRead + readTimeout);
        if (!loggedIn)
            consider(conn.loginDeadline);

        pollfd fds[2] = {{conn.fd, short(POLLIN | (stalled ? POLLOUT : 0)), 0}, {conn.wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeoutMs);
        if (rc < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        if (fds[1].revents & POLLIN)
            clearWake(conn.wakeFd);
        if (fds[0].revents & POLLOUT)
            conn.flush();

        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            bool closed = false;
            for (;;) {
                const ssize_t n = ::recv(conn.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    lastRead = Clock::now();
                    conn.reader.append(buf, std::size_t(n));
                    if (!handleFrames(conn))
                        return;
                    // Not sticky: after every read, once its keys went out.
                    quickAck(conn.fd);
                    if (std::size_t(n) < sizeof buf)
                        break;
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    // The peer reset it or went silent past the user timeout.
                    doorDebug(QStringLiteral("[TCP] - Connection lost: ") + conn.peerIp + u':'
                                  + QString::number(conn.peerPort) + QStringLiteral(": ") + errnoText(errno));
                    closed = true;
                } else if (n == 0) {
                    closed = true; // the peer closed
                }
                break;
            }
            if (closed)
                return;
        }

        const auto later = Clock::now();
        const auto stalledNow = conn.stalledSince();
        if (stalledNow && later - *stalledNow >= sendDeadline) {
            conn.markBroken(QStringLiteral("no byte taken for %1 ms; device dropped").arg(m_config.SendDeadlineMs));
            continue;
        }
        if (conn.reader.hasPartialFrame() && later - lastRead >= readTimeout) {
            if (conn.reader.waitingForPayload()) {
                // Reading on would take the next bytes for this payload.
                logError(QStringLiteral("[Server ReadStream] "), QStringLiteral("read timed out inside a payload; closing"));
                ::shutdown(conn.fd, SHUT_RDWR);
                return;
            }
            logError(QStringLiteral("[Server Read #2] "), QStringLiteral("read timed out"));
            lastRead = later;
        }
    }
}

bool TPnPanelServer::handleFrames(Connection &conn)
{
    for (;;) {
        TSmartIdListData *entry = nullptr;
        {
            std::lock_guard lock(m_connMutex);
            entry = conn.entry;
        }
        if (!entry)
            return false;
        if (entry->LoggedIn.load())
            conn.reader.setLimits({pn::kMaxFramePayloadBytes, pn::kMaxFrameTextBytes});
        else
            conn.reader.setLimits({pn::kPreLoginMaxPayloadBytes, pn::kPreLoginMaxTextBytes});
        pn::TPnFrame frame;
        QString why;
        switch (conn.reader.next(frame, &why)) {
        case pn::TPnFrameReader::Status::NeedMore:
            return true;
        case pn::TPnFrameReader::Status::Bad:
            logError(QStringLiteral("[Server Read #2] "), why + QStringLiteral("; closing the connection"));
            ::shutdown(conn.fd, SHUT_RDWR);
            return false;
        case pn::TPnFrameReader::Status::Frame:
            break;
        }
        if (frame.damaged)
            logError(QStringLiteral("[Server ReadStream] "), frame.damage);
        // Only the connection's own thread detaches its entry, so it stays
        // valid while this thread handles the frame.
        HandleClientMessage(conn, *entry, frame.type, frame.payload);
        if (conn.isBroken() || conn.stopRequested.load())
            return true; // the loop sees it
    }
}

void TPnPanelServer::connectionEnd(Connection &conn)
{
    doorDebug(QStringLiteral("[TCP] - Disconnect: ") + conn.peerIp + u':' + QString::number(conn.peerPort));
    m_guard->leave(conn.id);
    TSmartIdListData *entry = nullptr;
    std::shared_ptr<Connection> self;
    {
        std::lock_guard lock(m_connMutex);
        entry = conn.entry;
        conn.entry = nullptr;
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->get() == &conn) {
                self = std::move(*it);
                m_connections.erase(it);
                break;
            }
        }
    }
    ::shutdown(conn.fd, SHUT_RDWR);
    // However the connection ended, the keys its device holds go up now,
    // not at the forced release.
    if (!conn.clientId.isEmpty()) {
        try {
            m_host.ReleaseKeys(conn.clientId);
        } catch (const std::exception &e) {
            logError(QStringLiteral("[Disconnecting #1] "), QString::fromUtf8(e.what()));
        }
    }
    if (entry)
        m_clients.Delete(entry);
}

// ---- handling ----

void TPnPanelServer::HandleClientMessage(Connection &conn, TSmartIdListData &entry, int type, const QByteArray &payload)
{
    if (!entry.LoggedIn.load() && type != MSG_LOGIN && type != MSG_LOGIN_KEY)
        return;
    const QString &id = conn.clientId;
    switch (type) {
    case MSG_GETUI:
        handleGetUi(conn, QString::fromUtf8(payload));
        break;
    case MSG_UI_LIST:
        handleUiList(conn);
        break;
    case MSG_COMMAND:
        if (!payload.isEmpty())
            m_host.ClientEvent(id, CLIENT_COMMAND, {}, {}, {}, QString::fromUtf8(payload));
        break;
    case MSG_UI_READY:
        m_host.UiReady(id, pn::trimBlanks(QString::fromUtf8(payload)));
        break;
    case MSG_OBJECT_DATA:
        m_host.ObjectData(id, pn::trimBlanks(QString::fromUtf8(payload)));
        break;
    case MSG_UI_EXIT:
        m_host.UiExit(id, pn::trimBlanks(QString::fromUtf8(payload)));
        break;
    case MSG_EVENT:
        // The other devices hear of the event before its key is typed.
        Send(id, MSG_EVENT, &payload, true);
        EventHandler(entry, payload);
        break;
    case MSG_LOGIN: {
        const QString name = QString::fromUtf8(payload);
        entry.Name = name;
        m_host.ClientStatus(id, name, QStringLiteral("Connected"), STATUS_CONNECTED);
        doorDebug(QStringLiteral("Login: ") + name);
        if (m_host.PanelSettings().ServerKey.isEmpty()) {
            if (!entry.LoggedIn.load() && !takeDevicePlace(conn))
                break;
            entry.LoggedIn.store(true);
            conn.write(pn::encodeEmptyFrame(MSG_LOGIN_OK));
        } else {
            conn.write(pn::encodeEmptyFrame(MSG_KEY_REQUIRED));
        }
        break;
    }
    case MSG_LOGIN_KEY: {
        // The key is compared, never logged, and only with a check of its
        // address in hand: one that waits for its turn is never answered.
        if (!awaitKeyCheck(conn))
            break;
        const QByteArray given = pn::trimBlanks(QString::fromUtf8(payload)).toUtf8();
        const QByteArray expected = m_host.PanelSettings().ServerKey.toUtf8();
        const bool right = constantTimeEqual(given, expected);
        const bool burst = m_guard->keyChecked(conn.peerIp, right);
        const bool wasLoggedIn = entry.LoggedIn.load();
        if (right) {
            if (!wasLoggedIn && !takeDevicePlace(conn))
                break;
            entry.LoggedIn.store(true);
            conn.write(pn::encodeEmptyFrame(MSG_LOGIN_OK));
            break;
        }
        entry.LoggedIn.store(false);
        // Logged out: nothing it held may stay down.
        m_host.ReleaseKeys(id);
        if (burst)
            doorInfo(QStringLiteral("Login: wrong key from %1; further wrong keys from it are not logged until %2 s pass without one")
                         .arg(conn.peerIp)
                         .arg(m_config.Door.refusalBurstMs / 1000));
        conn.write(pn::encodeEmptyFrame(MSG_WRONG_KEY));
        if (++conn.wrongKeys >= kWrongKeysPerConnection) {
            doorDebug(QStringLiteral("[TCP] - %1 wrong keys; closing: ").arg(conn.wrongKeys) + conn.peerIp + u':'
                      + QString::number(conn.peerPort));
            conn.requestStop(); // the refusal leaves first
        } else if (wasLoggedIn) {
            waitAgain(conn);
        }
        break;
    }
    default:
        break;
    }
}

void TPnPanelServer::handleGetUi(Connection &conn, const QString &name)
{
    try {
        const TPnPanelSettings settings = m_host.PanelSettings();
        const QString path = pn::panelFilePath(m_config.UiFolder, name, settings.DefaultUi);
        if (path.isEmpty()) {
            PnLog().Debug(QStringLiteral("UI Not found: ") + name + QStringLiteral(" (not a plain file name)"));
            conn.write(pn::encodeEmptyFrame(MSG_UI_FILE));
            return;
        }
        auto text = pn::readServedText(path);
        if (!text) {
            PnLog().Debug(QStringLiteral("UI Not found: ") + path);
            conn.write(pn::encodeEmptyFrame(MSG_UI_FILE));
            return;
        }
        PnLog().Debug(QStringLiteral("Sending UI: ") + path);
        conn.write(pn::encodeFrame(MSG_UI_FILE, text.value().toUtf8()));
    } catch (const std::exception &e) {
        logError(QStringLiteral("[Error GETUI #987] "), QString::fromUtf8(e.what()));
    }
}

void TPnPanelServer::handleUiList(Connection &conn)
{
    try {
        PnLog().Info(QStringLiteral("Sending UI List:"));
        const QString path = pn::uiLibraryPath(m_config.DataFolder);
        auto text = pn::readServedText(path);
        if (!text) {
            PnLog().Info(QStringLiteral("Missing File: uimanager.cfg"));
            return;
        }
        conn.write(pn::encodeFrame(MSG_UI_LIST, text.value().toUtf8()));
    } catch (const std::exception &e) {
        logError(QStringLiteral("[Sending UI Error] "), QString::fromUtf8(e.what()));
    }
}

namespace {

// Reads the five members flatly, in order, from the event object. A value
// of one of them that is not a string stops the reading; what came before
// it counts. Values are never taken for names.
class EventReader : public nlohmann::json_sax<pn::Json> {
public:
    enum Member { Event, Name, Param1, Param2, Data, None };
    QString values[5];
    QString error;

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a boolean"); }
    bool number_integer(number_integer_t) override { return scalar("a number"); }
    bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
    bool number_float(number_float_t, const string_t &) override { return scalar("a number"); }
    bool binary(binary_t &) override { return scalar("binary"); }
    bool string(string_t &val) override
    {
        if (m_depth == 1 && m_pending != None)
            values[m_pending] = pn::fromStd(val);
        m_pending = None;
        return true;
    }
    bool start_object(std::size_t) override { return open("an object"); }
    bool end_object() override { --m_depth; return true; }
    bool start_array(std::size_t) override { return open("an array"); }
    bool end_array() override { --m_depth; return true; }
    bool key(string_t &val) override
    {
        m_pending = None;
        if (m_depth != 1)
            return true;
        static const char *const names[] = {"EVENT", "NAME", "PARAM1", "PARAM2", "DATA"};
        for (int i = 0; i < 5; ++i)
            if (val == names[i]) {
                m_pending = Member(i);
                m_pendingName = val;
            }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex) override
    {
        error = QString::fromUtf8(ex.what());
        return false;
    }

private:
    bool scalar(const char *what)
    {
        if (m_depth == 1 && m_pending != None) {
            error = QStringLiteral("value of %1 is %2, not a string").arg(pn::fromStd(m_pendingName), QString::fromLatin1(what));
            return false;
        }
        m_pending = None;
        return true;
    }
    bool open(const char *what)
    {
        if (m_depth == 1 && m_pending != None)
            return scalar(what);
        m_pending = None;
        ++m_depth;
        return true;
    }
    int m_depth = 0;
    Member m_pending = None;
    std::string m_pendingName;
};

} // namespace

void TPnPanelServer::EventHandler(TSmartIdListData &entry, const QByteArray &payload)
{
    const QString &id = entry.ClientId;
    EventReader reader;
    bool keyFailed = false;
    const char *keyFailure = nullptr;
    int keyCode = 0;
    {
        // A key goes out before the event's lines reach the log file (each
        // line is an open, lock, append and close that a busy disk can hold
        // up); the lines keep their order.
        TPnLogLaterScope linesAfterTheKey;
        PnLog().Debug(QStringLiteral("EVENT:  -- ") + QString::fromUtf8(payload));
        try {
            nlohmann::json::sax_parse(payload.begin(), payload.end(), &reader);
        } catch (const std::exception &e) {
            reader.error = QString::fromUtf8(e.what());
        }
        if (!reader.error.isEmpty())
            logError(QStringLiteral("EventHandler"), reader.error);

        const QString &event = reader.values[EventReader::Event];
        const QString &p1 = reader.values[EventReader::Param1];
        // Blocking key output stops new presses, never a release: a key a
        // device held when blocking began must still go up.
        auto keyEvent = [&](const std::function<bool()> &output, const char *failure, int code, bool release = false) {
            keyCode = code;
            keyFailure = failure;
            if (p1.isEmpty() || (!release && m_host.PanelSettings().BlockKey))
                return;
            try {
                keyFailed = !output();
            } catch (const std::exception &) {
                keyFailed = true;
            }
        };
        if (event == u"KEYPRESS") {
            keyEvent([&] { return m_host.KeyPress(p1); }, "[KEY PRESS] - ERROR", CLIENT_KEYPRESS);
        } else if (event == u"KEYDOWN") {
            keyEvent([&] {
                const bool ok = m_host.KeyDown(id, p1);
                // Blocking that began after the check above may have let go of
                // the held keys before this one went down: it goes up as well.
                if (m_host.PanelSettings().BlockKey)
                    m_host.KeyUp(id, p1);
                return ok;
            }, "[KEY DOWN] - ERROR", CLIENT_KEYDOWN);
        } else if (event == u"KEYUP") {
            keyEvent([&] { return m_host.KeyUp(id, p1); }, "[KEY UP] - ERROR", CLIENT_KEYUP, true);
        }
        if (keyFailed)
            PnLog().Debug(QString::fromLatin1(keyFailure));
    }

    const QString &event = reader.values[EventReader::Event];
    const QString &name = reader.values[EventReader::Name];
    const QString &p1 = reader.values[EventReader::Param1];
    const QString &p2 = reader.values[EventReader::Param2];
    const QString &data = reader.values[EventReader::Data];
    if (keyCode != 0) {
        m_host.ClientEvent(id, keyCode, name, p1, p2, data);
    } else if (event == u"VALUE") {
        m_host.ClientEvent(id, CLIENT_VALUE, name, p1, p2, {});
        m_host.SetVariable(p1, p2);
    } else if (event == u"MOUSEDOWN") {
        m_host.ClientEvent(id, CLIENT_MOUSEDOWN, name, p1, p2, {});
    } else if (event == u"MOUSEMOVE") {
        m_host.ClientEvent(id, CLIENT_MOUSEMOVE, name, p1, p2, {});
    } else if (event == u"MOUSEUP") {
        m_host.ClientEvent(id, CLIENT_MOUSEUP, name, p1, p2, {});
    } else if (event == u"SENSOR") {
        m_host.ClientEvent(id, CLIENT_SENSOR, name, p1, p2, {});
    } else if (event == u"LOG") {
        const QString line = QStringLiteral("[UI] ") + name + QStringLiteral(": ") + data;
        PnLog().Info(pn::trimBlanks(line));
    }
    // "JOYSTICK" and every other word: nothing beyond the relay.
}

// ---- sending ----

void TPnPanelServer::sendFrame(const QString &clientId, const QByteArray &frame, bool broadcast, bool ahead)
{
    std::vector<std::shared_ptr<Connection>> targets;
    {
        std::lock_guard lock(m_connMutex);
        targets.reserve(broadcast ? m_connections.size() : 1);
        for (const auto &c : m_connections) {
            if (!c->entry)
                continue;
            if (broadcast ? (c->entry->LoggedIn.load() && c->clientId != clientId) : c->clientId == clientId)
                targets.push_back(c);
        }
    }
    for (const auto &c : targets)
        c->write(frame, ahead); // a broken target is dropped by its own thread
}

void TPnPanelServer::Send(const QString &clientId, int type, const QByteArray *payload, bool broadcast)
{
    QByteArray frame;
    try {
        frame = pn::encodeFrame(type, payload);
    } catch (const std::exception &e) {
        logError(QStringLiteral("[SaveToStream ZIP #999] "), QString::fromUtf8(e.what()));
        return;
    }
    try {
        sendFrame(clientId, frame, broadcast, type == MSG_VARIABLES);
    } catch (const std::exception &e) {
        logError(QStringLiteral("Sending Failed "), QString::fromUtf8(e.what()));
    }
}

void TPnPanelServer::SendFrame(const QString &clientId, const QByteArray &frame, bool broadcast)
{
    try {
        const bool variables = frame.size() >= pn::kFrameHeaderBytes && frame.left(4) == pn::frameHeader(MSG_VARIABLES, 0).left(4);
        sendFrame(clientId, frame, broadcast, variables);
    } catch (const std::exception &e) {
        logError(QStringLiteral("Sending Failed "), QString::fromUtf8(e.what()));
    }
}

void TPnPanelServer::SendText(const QString &clientId, int type, const QString &text, bool broadcast)
{
    try {
        const QByteArray bytes = text.toUtf8();
        Send(clientId, type, &bytes, broadcast);
    } catch (const std::exception &e) {
        logError(QStringLiteral("[SendString Error] "), QString::fromUtf8(e.what()));
    }
}

namespace pn {

QByteArray canvasUpdatePayload(const QString &name, const QByteArray &pictureBytes)
{
    Json picture = Json::object();
    picture["name"] = toStd(name);
    picture["format"] = "0";
    picture["data"] = pictureBytes.toBase64().toStdString();
    return writeJson(picture, JsonLayout::Compact);
}

} // namespace pn
