/*
 * Turns a display name into candidate socket addresses plus the key for its authority entry, picks
 * the matching cookie, connects a socket and lets xcb do its setup on it. Each step takes the
 * result of the one before: the place feeds both the cookie search and the connect, and the
 * connected socket and cookie feed the setup. Nothing is kept between calls. Failures come back as
 * an empty optional, -1 or null, with a reason text where the function takes one.
 */
#include "platform/keyout/XDisplayConnect.h"

#include <xcb/xcb.h>
#include <X11/Xauth.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace pn::keyout::xdisplay {

namespace {

const QByteArray kCookieKind = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");

QByteArray machineName()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte still ends a name that was
    // cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

// The length returned is that of the concrete address, not of the larger storage, because connect
// needs the size that fits the family.
template<typename Address>
std::pair<sockaddr_storage, socklen_t> socketAddress(const Address &address)
{
    sockaddr_storage storage{};
    std::memcpy(&storage, &address, sizeof address);
    return {storage, socklen_t(sizeof address)};
}

} // namespace

std::optional<DisplayPlace> placeOf(const QByteArray &displayName, QString *error, QByteArray hostName)
{
    char *hostText = nullptr;
    int number = 0, screen = 0;
    // The empty name is turned away first, since xcb_parse_display would fall back to $DISPLAY for
    // it.
    if (displayName.isEmpty() || !xcb_parse_display(displayName.constData(), &hostText, &number, &screen)) {
        *error = QStringLiteral("the X display name can't be read");
        return std::nullopt;
    }
    // Copied before the free, as the text was allocated by xcb and belongs to this function.
    const QByteArray host(hostText);
    std::free(hostText);

    DisplayPlace place;
    place.number = QByteArray::number(number);
    place.address = hostName.isEmpty() ? machineName() : std::move(hostName);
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
            // An abstract name starts with a zero byte and has no terminator, because its length
            // decides where it ends; a file path counts its terminator. For display 0 the path has
            // 17 characters, so after the family field come 1 + 17 bytes for the abstract name and
            // 17 + 1 for the file. The zeroed storage supplies both zero bytes.
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
            place.sockets.emplace_back(storage, length);
        }
        return place;
    }

    // Display 1 listens on TCP port 6001.
    const quint16 port = quint16(6000 + number);
    in_addr v4{};
    in6_addr v6{};
    if (host == "localhost" || ::inet_pton(AF_INET, host.constData(), &v4) == 1) {
        if (host == "localhost")
            v4.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr = v4;
        place.sockets.push_back(socketAddress(in));
        // A loopback display is named in the file as a local one.
        if ((ntohl(v4.s_addr) >> 24) != 127) {
            place.family = kFamilyInternet;
            // The four bytes go in as they lie in memory, in network order, to be compared byte
            // for byte with the entry's address.
            place.address = QByteArray(reinterpret_cast<const char *>(&v4), sizeof v4);
        }
    } else if (::inet_pton(AF_INET6, host.constData(), &v6) == 1) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = v6;
        place.sockets.push_back(socketAddress(in6));
        if (!IN6_IS_ADDR_LOOPBACK(&v6)) {
            place.family = kFamilyInternet6;
            place.address = QByteArray(reinterpret_cast<const char *>(&v6), sizeof v6);
        }
    } else {
        *error = QStringLiteral("the X display is on a host given by name, which is not looked up");
        return std::nullopt;
    }
    return place;
}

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
        // Entry fields are counted, not terminated, and cookie data may hold zero bytes, so each
        // is copied with its length. The copies also outlive the entry, which is disposed of on
        // every pass, match or not.
        const QByteArray address(entry->address, entry->address_length);
        const QByteArray number(entry->number, entry->number_length);
        const QByteArray kind(entry->name, entry->name_length);
        if ((entry->family == kFamilyWild || (entry->family == place.family && address == place.address))
            && (number.isEmpty() || number == place.number) && kind == kCookieKind)
            found = Cookie{kind, QByteArray(entry->data, entry->data_length)};
        XauDisposeAuth(entry);
    }
    std::fclose(file);
    return found;
}

int connectSocket(const sockaddr_storage &address, socklen_t length, const WaitFor &waitFor)
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    // Only a connect still under way is waited for; any other error ends the attempt at once.
    if (!connected && errno == EINPROGRESS && waitFor(fd, POLLOUT)) {
        int error = 0;
        socklen_t size = sizeof error;
        // A socket also turns writable when its connect failed, so SO_ERROR has to tell success
        // from failure.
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

xcb_connection_t *setUpXcb(int fd, const std::optional<Cookie> &cookie, Clock::time_point deadline, QString *why)
{
    // Both descriptors refer to one socket, so a shutdown through fd also ends xcb's reads on its
    // duplicate; closing fd would not.
    const int forXcb = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (forXcb < 0) {
        *why = QStringLiteral("no descriptor left for the X connection");
        return nullptr;
    }
    // The watch: at the deadline the socket is shut down, which ends xcb's
    // wait for the setup answer.
    std::mutex lock;
    std::condition_variable settled;
    bool done = false, timedOut = false;
    std::thread watch([&] {
        std::unique_lock guard(lock);
        // The wait gives false only if the deadline passed with done still unset, so an early
        // finish or a spurious wake-up leaves the socket alone.
        if (!settled.wait_until(guard, deadline, [&] { return done; })) {
            timedOut = true;
            ::shutdown(fd, SHUT_RDWR);
        }
    });

    QByteArray name = cookie ? cookie->name : QByteArray();
    QByteArray data = cookie ? cookie->data : QByteArray();
    xcb_auth_info_t auth{int(name.size()), name.data(), int(data.size()), data.data()};
    xcb_connection_t *conn = xcb_connect_to_fd(forXcb, cookie ? &auth : nullptr);
    {
        std::lock_guard guard(lock);
        done = true;
    }
    settled.notify_all();
    // The watch uses this function's locals by reference, so it must end before any return. After
    // the join timedOut can be read without the lock.
    watch.join();

    // xcb reports failure through an error state rather than a null pointer, and a failed
    // connection must still be handed to xcb_disconnect.
    if (!xcb_connection_has_error(conn))
        return conn;
    xcb_disconnect(conn);
    // A server's refusal comes at once; a severed socket or a server that went
    // away shows as the same error, so the time tells them apart.
    if (timedOut || Clock::now() >= deadline)
        *why = QStringLiteral("the X display does not answer");
    else
        *why = QStringLiteral("the X display refused the connection or closed it");
    return nullptr;
}

} // namespace pn::keyout::xdisplay
