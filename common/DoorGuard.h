#pragma once
// How PnServer keeps the ports where hosts log in (the device port and the
// TCP listener) against the hosts that reach them. All of it is
// counted per full peer address (an IPv4 address, or a whole IPv6 address,
// never the network around it), so what one host does costs that host
// alone: a neighbour never costs a device its key check, its place or its
// lines in the log.
//
//  - Key checks (TPnDoorGuard): a few at once, then one every so often, per
//    address. A key is compared only with a check in hand; one that finds
//    none waits for its turn and is never answered as wrong unchecked.
//    Refusals close together are one burst, logged once.
//  - Connections that have not logged in (TPnDoorGuard): bounded on their
//    own, apart from logged-in ones, and only a few per address. To make
//    room, one past its first seconds gives way: the address's own oldest
//    when it holds its most, else the oldest of the address holding the
//    most. A connection in its first seconds is never the one closed.
//  - Log lines (TPnLogLimiter, one for the program): the lines a peer
//    causes draw on its address's budget and on a budget all addresses
//    share; lines about its comings and goings (TPnLogDoorScope) may also
//    draw on a share of its own that no other address can spend. One line
//    says when an address's lines start being left out, one count when they
//    come back; both are charged to it.
//
// Thread-safe: each object has a lock of its own, never held with another.
#include "common/LogFile.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pn {

using DoorClock = std::chrono::steady_clock;
// The time the limits go by; empty: the steady clock. Tests set it.
using DoorClockSource = std::function<DoorClock::time_point()>;

class TPnLogLimiter {
public:
    struct Limits {
        qint64 addressBytesPerHour = 128 * 1024;
        qint64 sharedBytesPerHour = 1024 * 1024; // all addresses together
        qint64 doorBytesPerHour = 8 * 1024;      // each address's own share for door lines
        // Addresses kept apart; past that many at once, the newer ones
        // share one budget.
        int addresses = 256;
    };

    explicit TPnLogLimiter(Limits limits, DoorClockSource clock = {});
    TPnLogLimiter() : TPnLogLimiter(Limits{}) {}
    ~TPnLogLimiter();
    TPnLogLimiter(const TPnLogLimiter &) = delete;
    TPnLogLimiter &operator=(const TPnLogLimiter &) = delete;

    // A line of that many bytes, caused by address: true to write it. note,
    // when set, is to be written before it (also when it is refused).
    bool admit(const QString &address, qsizetype bytes, TPnLogShare share, QString &note);

private:
    struct Address;
    Address &addressLocked(const QString &address, DoorClock::time_point now);

    const Limits m_limits;
    const DoorClockSource m_clock;
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<Address>> m_addresses;
    double m_shared;
    DoorClock::time_point m_sharedRefilled;
};

// The program's limiter, shared by all its ports.
TPnLogLimiter &PnLogLimiter();

// The gate for the lines one peer causes (see TPnLogGateScope).
class TPnAddressLogGate : public TPnLogGate {
public:
    TPnAddressLogGate(TPnLogLimiter &limiter, QString address) : m_limiter(limiter), m_address(std::move(address)) {}
    bool admit(qsizetype bytes, TPnLogShare share, QString &note) override
    {
        return m_limiter.admit(m_address, bytes, share, note);
    }

private:
    TPnLogLimiter &m_limiter;
    QString m_address;
};

struct TPnDoorLimits {
    int keyChecksAtOnce = 5;     // an address's checks in hand at most
    int keyCheckEveryMs = 2000;  // and one more each this long
    int refusalBurstMs = 10000;  // refusals closer than this are one burst
    int waitingConnections = 512; // not logged in, all addresses together
    int waitingPerAddress = 4;
    int firstSecondsMs = 5000;   // a connection this young is never closed to make room
};

class TPnDoorGuard {
public:
    explicit TPnDoorGuard(TPnDoorLimits limits = {}, DoorClockSource clock = {});
    ~TPnDoorGuard();
    TPnDoorGuard(const TPnDoorGuard &) = delete;
    TPnDoorGuard &operator=(const TPnDoorGuard &) = delete;

    DoorClock::time_point now() const;

    // Connections waiting to log in, each known by an id its door gives.
    struct Admission {
        bool admitted = false;
        std::uint64_t giveWay = 0; // a waiting connection to close for it; 0: none
    };
    // A connection from address starts waiting to log in: a new one, or one
    // logged out again (that left before). Not admitted: close it (a new
    // one before any greeting).
    Admission arrive(std::uint64_t connection, const QString &address);
    // It logged in, or ended: it waits no more.
    void leave(std::uint64_t connection);
    int waiting() const;

    // True: a check is granted; compare the key now and tell keyChecked.
    // False: none is free; ask again at nextAt.
    bool takeKeyCheck(const QString &address, DoorClock::time_point &nextAt);
    // A right key gives its check back. For a wrong one: true when it
    // begins a burst of refusals, the one to log.
    bool keyChecked(const QString &address, bool right);

private:
    struct Waiting {
        std::uint64_t connection;
        QString address;
        DoorClock::time_point since;
    };
    struct Keys;
    Keys &keysLocked(const QString &address, DoorClock::time_point now);
    std::uint64_t giveWayLocked(const QString &address, bool ownOnly, DoorClock::time_point now);
    std::uint64_t removeLocked(std::size_t at);

    const TPnDoorLimits m_limits;
    const DoorClockSource m_clock;
    mutable std::mutex m_mutex;
    std::vector<Waiting> m_waiting; // in the order they began to wait
    QHash<QString, int> m_held;     // of them, per address
    QHash<QString, std::shared_ptr<Keys>> m_keys;
};

} // namespace pn
