/*
 * Relays bytes between each accepted client and a fresh connection to the target port, using one
 * poll loop on one thread. The constructor binds and listens before it starts that thread, so
 * clients can connect as soon as it returns. Each round moves data for the known pairs first and
 * then takes at most one new client. A test arms a trigger from its own thread; the proxy's thread
 * consults it after forwarding client data, and the test follows the outcome through atomic
 * counters.
 */
#pragma once
// A TCP proxy on loopback that can go silent, as a network that drops
// everything or a hung server does: a silenced connection stays open but
// no byte passes either way. Runs on a thread of its own.
#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pntest {

class SilentTcpProxy {
public:
    // Tells whether a chunk on its way to the target silences its connection.
    using Trigger = std::function<bool(const QByteArray &chunk)>;

    explicit SilentTcpProxy(quint16 targetPort) : m_targetPort(targetPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel pick a free port; getsockname() below reads back which one.
        sockaddr_in a = loopback(0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~SilentTcpProxy()
    {
        // The flag is set before the wake byte: poll() waits without a timeout, so the byte gets
        // the thread out of it and the loop condition then sees the flag. Joining comes before the
        // closing because the thread uses m_pairs and these descriptors.
        m_stop = true;
        if (m_wake[1] >= 0)
            [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
        if (m_thread.joinable())
            m_thread.join();
        for (const Pair &p : m_pairs) {
            ::close(p.client);
            ::close(p.target);
        }
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    quint16 port() const { return m_port; }

    // The next connection that sends a chunk the trigger accepts goes
    // silent right after that chunk has been passed on; later connections
    // are forwarded as before.
    void silenceWhen(Trigger trigger)
    {
        std::lock_guard lock(m_lock);
        // Replaces a trigger that has not fired yet, so at most one is armed.
        m_trigger = std::move(trigger);
    }
    // Connections silenced so far.
    int silenced() const { return m_silenced.load(); }
    // Silenced connections that their client has closed.
    int silencedClosedByClient() const { return m_silencedClosed.load(); }

private:
    struct Pair {
        int client = -1;
        int target = -1;
        bool silent = false;
    };

    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Pair &p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                // A silenced target isn't polled for input: its unread data would make every
                // poll() return at once.
                fds.push_back({p.target, short(p.silent ? 0 : POLLIN), 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            const size_t polled = m_pairs.size();
            std::vector<Pair> kept;
            for (size_t i = 0; i < polled; ++i) {
                Pair p = m_pairs[i];
                // Slots 0 and 1 are the listener and the wake pipe, so pair 1 has its client at 4
                // and its target at 5.
                const short fromClient = fds[2 + 2 * i].revents, fromTarget = fds[3 + 2 * i].revents;
                bool open = true;
                if (fromClient & (POLLIN | POLLHUP | POLLERR))
                    open = pass(p, p.client, p.target, true);
                // Tests p.silent again because the pass() above may just have set it; a reply that
                // is already waiting is then held back too.
                if (open && !p.silent && (fromTarget & (POLLIN | POLLHUP | POLLERR)))
                    open = pass(p, p.target, p.client, false);
                if (open) {
                    kept.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.target);
                }
            }
            m_pairs.swap(kept);
            // Accepting comes last, since a pair added earlier would have no slots in fds.
            if (fds[0].revents & POLLIN)
                accept();
        }
    }

    void accept()
    {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(m_targetPort);
        if (::connect(target, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(target);
            return;
        }
        m_pairs.push_back({client, target, false});
    }

    // False when the connection ends.
    bool pass(Pair &p, int from, int to, bool towardsTarget)
    {
        char buffer[16384];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        // End of stream or an error on either side ends the whole pair; there is no half-closed
        // state.
        if (n <= 0) {
            if (p.silent && from == p.client)
                ++m_silencedClosed;
            return false;
        }
        if (p.silent)
            return true; // swallowed
        const QByteArray chunk(buffer, qsizetype(n));
        // send() may take only part: of 10000 bytes it might accept 6000, and the next turn sends
        // the other 4000. MSG_NOSIGNAL turns a closed peer into an error return instead of a
        // SIGPIPE that could end the test.
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t k = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            sent += k;
        }
        if (towardsTarget) {
            std::lock_guard lock(m_lock);
            if (m_trigger && m_trigger(chunk)) {
                // Disarmed after one hit, so a single connection goes silent per silenceWhen()
                // call.
                m_trigger = nullptr;
                p.silent = true;
                ++m_silenced;
            }
        }
        return true;
    }

    quint16 m_targetPort;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Pair> m_pairs; // the proxy's thread only
    std::mutex m_lock;         // guards m_trigger
    Trigger m_trigger;
    std::atomic<int> m_silenced{0};
    std::atomic<int> m_silencedClosed{0};
};

} // namespace pntest
