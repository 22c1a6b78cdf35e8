/*
 * Plays the device's side of a panel connection over a blocking socket. Outgoing frames are
 * encoded and passed to one send loop; incoming bytes go from the socket into a frame reader, and
 * the timed frame reads take whole frames from there. readRaw and closedWithin read the socket
 * directly, so they don't see bytes already buffered in the frame reader, and what they take is
 * lost to later frame reads. Once fill or closedWithin has seen the stream end, later fills give
 * up at once.
 */
#include "PanelTestClient.h"

#include "common/Json.h"
#include "server/core/PnProtocol.h"
#include "support/EventLoop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pntest {

using Clock = std::chrono::steady_clock;

// A failed socket call throws, but a refused connection only leaves m_fd at -1, so a test can ask
// connected() whether the server took it.
PanelTestClient::PanelTestClient(quint16 port, int rcvBufBytes)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket");
    // The size has to be set before connect, because TCP agrees its window scaling in the
    // handshake.
    if (rcvBufBytes > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &rcvBufBytes, sizeof rcvBufBytes);
    // With Nagle off, small frames leave at once instead of waiting for earlier data to be
    // acknowledged.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_reader.setLimits({pn::kMaxFramePayloadBytes, 256 * 1024 * 1024});
}

// Owns socketFd from here on, even when the connect fails: it is closed then, so the caller must
// not close it again. A -1 from socketFrom is accepted and gives an unconnected client.
PanelTestClient::PanelTestClient(int socketFd, quint32 ipv4, quint16 port) : m_fd(socketFd)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ipv4);
    a.sin_port = htons(port);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    m_reader.setLimits({pn::kMaxFramePayloadBytes, 256 * 1024 * 1024});
}

PanelTestClient::PanelTestClient(int socketFd, const QString &ipv6, quint16 port) : m_fd(socketFd)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    // inet_pton gives 1 only for a valid address, so malformed text ends just like a refused
    // connection.
    if (m_fd < 0 || ::inet_pton(AF_INET6, ipv6.toLatin1().constData(), &a.sin6_addr) != 1
        || ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    m_reader.setLimits({pn::kMaxFramePayloadBytes, 256 * 1024 * 1024});
}

// The port stays 0, so the kernel picks a free one and only the source address is fixed. Returns
// -1 on failure; otherwise the caller owns the descriptor until a client takes it.
int PanelTestClient::socketFrom(quint32 ipv4)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ipv4);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PanelTestClient::~PanelTestClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PanelTestClient::sendRaw(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A stream socket may accept only part of the bytes, so the next turn goes on from done.
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the
        // test process.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return; // the server may have closed on us; the test looks at that
        done += n;
    }
}

void PanelTestClient::sendFrame(int type, const QByteArray &text)
{
    sendRaw(pn::encodeFrame(type, text));
}

void PanelTestClient::sendEmpty(int type)
{
    sendRaw(pn::encodeEmptyFrame(type));
}

void PanelTestClient::sendKeyPress(const QString &data)
{
    pn::Json e = pn::Json::object();
    e["EVENT"] = "KEYPRESS";
    e["NAME"] = "b1";
    e["PARAM1"] = "";
    e["PARAM2"] = "";
    e["DATA"] = pn::toJson(data);
    sendFrame(MSG_EVENT, pn::writeJson(e));
}

// True means at least one byte was added to the reader, which need not complete a frame. False
// covers a timeout, a poll error and the stream's end; a recv error is recorded as an end too.
bool PanelTestClient::fill(int timeoutMs)
{
    if (m_eof)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_reader.append(buf, std::size_t(n));
    return true;
}

std::optional<pn::TPnFrame> PanelTestClient::readFrame(int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pn::TPnFrame f;
        // The buffer is tried before the clock and the socket, so a frame already received is
        // returned even with a timeout of 0 or after the server has closed.
        const auto status = m_reader.next(f);
        if (status == pn::TPnFrameReader::Status::Frame)
            return f;
        if (status == pn::TPnFrameReader::Status::Bad)
            throw std::runtime_error("bad frame from the server");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || !fill(int(left)))
            return std::nullopt;
    }
}

std::optional<pn::TPnFrame> PanelTestClient::readFrameOfType(int type, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        // Skipped frames use up the same deadline: if 1000 of 3000 ms went on other types, this
        // read gets at most 2000.
        auto f = readFrame(int(left));
        if (!f || f->type == type)
            return f;
    }
}

PanelTestClient::VariablesGaps PanelTestClient::watchVariables(int ms, const std::function<void(const pn::TPnFrame &)> &each)
{
    VariablesGaps gaps;
    const auto start = Clock::now();
    auto last = start;
    // The time is checked only between frames, so the watch can outlast ms: a read begun at 999 of
    // 1000 ms may still wait 2000 more.
    while (Clock::now() - start < std::chrono::milliseconds(ms)) {
        auto frame = readFrameOfType(MSG_VARIABLES, 2000);
        // A closed connection gives no frame either, so missed is set then too, without the 2 s
        // wait.
        if (!frame) {
            gaps.missed = true;
            break;
        }
        const auto now = Clock::now();
        gaps.longestGapMs = std::max<qint64>(gaps.longestGapMs,
                                             std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        last = now;
        ++gaps.frames;
        if (each)
            each(*frame);
    }
    return gaps;
}

bool PanelTestClient::quietFor(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return true;
        auto f = readFrame(int(left));
        // A server that closed the connection counts as quiet, as readFrame returns nothing for
        // that just as for a timeout.
        if (!f)
            return true;
        if (f->type != MSG_VARIABLES)
            return false;
    }
}

QByteArray PanelTestClient::readRaw(int count, int timeoutMs)
{
    QByteArray out;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buf[4096];
        // Taking no more than is still wanted leaves the rest in the socket for the next read:
        // with count 10 and 6 bytes in, at most 4 are taken.
        const ssize_t n = ::recv(m_fd, buf, std::min<std::size_t>(sizeof buf, std::size_t(count - out.size())), 0);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

bool PanelTestClient::closedWithin(int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // An end already seen by a frame read answers true at once, even with a timeout of 0.
    while (!m_eof) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            m_eof = true;
    }
    return true;
}

void PanelTestClient::readGreeting()
{
    // The three frames must come in this order with nothing between them, each within readFrame's
    // default time.
    for (int type : {MSG_WELCOME, MSG_SERVER_VERSION, MSG_LOGIN_REQUEST}) {
        auto f = readFrame();
        if (!f || f->type != type)
            throw std::runtime_error("greeting missing");
    }
}

int PanelTestClient::login(const QString &name, const std::optional<QString> &key)
{
    // The server marks a device logged in just before it answers, so the
    // variables broadcast may reach it first.
    const auto nextAnswer = [this] {
        auto f = readFrame();
        while (f && f->type == MSG_VARIABLES)
            f = readFrame();
        return f;
    };
    readGreeting();
    sendFrame(MSG_LOGIN, name.toUtf8());
    auto answer = nextAnswer();
    if (!answer)
        return -1;
    // Without a key, the key request itself is returned as the answer, so a test can check that
    // the server asks for one. -1 means no answer came.
    if (answer->type == MSG_KEY_REQUIRED && key) {
        sendFrame(MSG_LOGIN_KEY, key->toUtf8());
        answer = nextAnswer();
        if (!answer)
            return -1;
    }
    return answer->type;
}

std::optional<pn::TPnFrame> PanelTestClient::awaitFrame(int type, int timeoutMs,
                                                       const std::function<bool(const QByteArray &)> &want)
{
    std::optional<pn::TPnFrame> found;
    waitUntil([&] {
        // readFrame blocks this thread, so each turn waits 5 ms at most before the event loop runs
        // again and the server can work. A frame only partly in by then stays in the reader for
        // the next turn.
        auto f = readFrame(5);
        if (f && f->type == type && (!want || want(f->payload)))
            found = f;
        return found.has_value();
    }, timeoutMs);
    return found;
}

} // namespace pntest
