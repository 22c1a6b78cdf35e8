#pragma once
// Reaching an X display without a wait that has no bound: where a display
// name says its server listens, the cookie an authority file holds for it,
// and one connection made and handed to xcb, its socket connect and its
// setup each bounded by a deadline.
//
// xcb waits for the server's setup answer without a bound, so the setup
// runs with a watch that shuts the socket down at the deadline. It is the
// only connection: an X server that has no other client resets when a
// client leaves, and a second connection made right after a first one
// closed would find it resetting.
//
// Local displays and displays given as a numeric address or "localhost" are
// reached; a display named by another host name is not looked up, since a
// name lookup could not be bounded.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/socket.h>

struct xcb_connection_t;

namespace pn::keyout::xdisplay {

using Clock = std::chrono::steady_clock;

// Address families of authority file entries (X.h's values; X.h brings
// macros that clash with everything).
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;
constexpr unsigned short kFamilyLocal = 256;
constexpr unsigned short kFamilyWild = 65535;

// Where a display's server listens, and what names the display in an
// authority file.
struct DisplayPlace {
    std::vector<std::pair<sockaddr_storage, socklen_t>> sockets; // tried in order
    unsigned short family = kFamilyLocal;
    QByteArray address; // this host's name for a local display, else the raw address
    QByteArray number;  // the display number as text
};

// The place a display name ("[host]:number[.screen]") stands for; nothing,
// with the reason in *error, for a name that can't be read or names a host
// that would have to be looked up. hostName: this machine's name, which
// names local displays in authority files (empty: gethostname).
std::optional<DisplayPlace> placeOf(const QByteArray &displayName, QString *error, QByteArray hostName = {});

struct Cookie {
    QByteArray name; // "MIT-MAGIC-COOKIE-1"
    QByteArray data;
};

// The display's MIT-MAGIC-COOKIE-1 from an authority file: the first entry
// for its family and address (or a wildcard entry) whose display number is
// the place's or empty. None when the file is missing, unreadable or has no
// such entry (a server without access control needs none).
std::optional<Cookie> cookieFor(const QByteArray &authFile, const DisplayPlace &place);

// Waits until a socket is ready for `events` (or failed); false when the
// time is up or the wait was given up.
using WaitFor = std::function<bool(int fd, short events)>;

// A connected, non-blocking stream socket (TCP_NODELAY on TCP); -1 when
// there is none before waitFor gives up.
int connectSocket(const sockaddr_storage &address, socklen_t length, const WaitFor &waitFor);

// Sets up an xcb connection on a connected socket, which the caller keeps
// (xcb gets a duplicate of its own and closes that). The setup is given up
// at the deadline by shutting the socket down; so is it by anyone else who
// shuts fd down meanwhile. Null, with the reason in *why, when the server
// refused the connection (xcb writes the server's words to standard
// error), did not answer in time, or closed it.
xcb_connection_t *setUpXcb(int fd, const std::optional<Cookie> &cookie, Clock::time_point deadline, QString *why);

} // namespace pn::keyout::xdisplay
