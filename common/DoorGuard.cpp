/*
 * Limits, per address, how much may be logged, how often keys may be checked and how many
 * connections may wait. Log bytes and key checks are budgets that refill in proportion to the time
 * passed, worked out when an entry is touched rather than by a timer. Each class guards its state
 * with its own mutex, and methods ending in Locked expect the caller to hold it. The address maps
 * are bounded: once full, entries with nothing left to remember are dropped, and further newcomers
 * share one entry.
 */
#include "common/DoorGuard.h"

#include <algorithm>

namespace pn {

namespace {

// A clock that steps back counts as no time passed, so a refill can't shrink a budget.
double hoursBetween(DoorClock::time_point from, DoorClock::time_point to)
{
    return std::max(0.0, std::chrono::duration<double>(to - from).count() / 3600.0);
}

// Past this many addresses at once, the newest share one entry.
constexpr int kKeyAddresses = 4096;
const QString kOtherAddresses = QStringLiteral("other addresses");

// What a note costs in the log: its stamp and line end too.
double noteBytes(const QString &note)
{
    return double(note.toUtf8().size() + 24);
}

} // namespace

// ---- log lines ----

struct TPnLogLimiter::Address {
    QString name; // as notes name it
    double general = 0;
    // Reserve for Door lines, used when the general budget or the shared one can't pay. It can
    // fall below zero, because notes are charged here unchecked.
    double door = 0;
    DoorClock::time_point refilled;
    // While set, leftOut counts the lines refused since the opening note.
    bool leavingOut = false;
    qint64 leftOut = 0;
};

// m_sharedRefilled is read through m_clock, so the class must declare m_clock first: members are
// initialised in declaration order. An empty clock source falls back to DoorClock.
TPnLogLimiter::TPnLogLimiter(Limits limits, DoorClockSource clock)
    : m_limits(limits), m_clock(std::move(clock)), m_shared(double(limits.sharedBytesPerHour)),
      m_sharedRefilled(m_clock ? m_clock() : DoorClock::now())
{
}

TPnLogLimiter::~TPnLogLimiter() = default;

// Finds or creates the entry for an address and brings its budgets up to now. An address already
// listed keeps its own entry even when the map is full. The shared entry may come on top of the
// limit: with a limit of 100 it can be the 101st.
TPnLogLimiter::Address &TPnLogLimiter::addressLocked(const QString &address, DoorClock::time_point now)
{
    const auto refill = [&](Address &a) {
        const double hours = hoursBetween(a.refilled, now);
        a.general = std::min(double(m_limits.addressBytesPerHour), a.general + hours * double(m_limits.addressBytesPerHour));
        a.door = std::min(double(m_limits.doorBytesPerHour), a.door + hours * double(m_limits.doorBytesPerHour));
        a.refilled = now;
    };
    auto it = m_addresses.find(address);
    if (it == m_addresses.end() && m_addresses.size() >= m_limits.addresses) {
        // One whose budgets are whole again holds nothing worth keeping.
        for (auto at = m_addresses.begin(); at != m_addresses.end();) {
            Address &a = *at.value();
            // Refilled first, since an idle entry still holds the figures of its last use and
            // would never look rested.
            refill(a);
            // An entry that is leaving lines out must stay, or its count would be lost before the
            // closing note.
            const bool rested = !a.leavingOut && a.general >= double(m_limits.addressBytesPerHour)
                && a.door >= double(m_limits.doorBytesPerHour);
            at = rested ? m_addresses.erase(at) : std::next(at);
        }
        if (m_addresses.size() >= m_limits.addresses)
            it = m_addresses.find(kOtherAddresses);
    }
    if (it == m_addresses.end()) {
        auto a = std::make_shared<Address>();
        a->name = m_addresses.size() >= m_limits.addresses ? kOtherAddresses : address;
        a->general = double(m_limits.addressBytesPerHour);
        a->door = double(m_limits.doorBytesPerHour);
        a->refilled = now;
        it = m_addresses.insert(a->name, std::move(a));
    }
    refill(*it.value());
    return *it.value();
}

// True means the line may be written. The general budget pays first, and it needs room both at the
// address and in the shared budget; Door lines can then fall back on their reserve. note is set
// only when leaving out begins or ends, so it can be set along with false, and is otherwise left
// as the caller passed it.
bool TPnLogLimiter::admit(const QString &address, qsizetype bytes, TPnLogShare share, QString &note)
{
    std::lock_guard lock(m_mutex);
    const DoorClock::time_point now = m_clock ? m_clock() : DoorClock::now();
    m_shared = std::min(double(m_limits.sharedBytesPerHour),
                        m_shared + hoursBetween(m_sharedRefilled, now) * double(m_limits.sharedBytesPerHour));
    m_sharedRefilled = now;
    Address &a = addressLocked(address, now);
    const double line = double(bytes);
    const auto generalFits = [&](double n) { return a.general >= n && m_shared >= n; };
    const auto chargeGeneral = [&](double n) {
        a.general -= n;
        m_shared -= n;
    };

    if (a.leavingOut) {
        // Back only once the budgets have grown again by more than a line:
        // a flood that goes on gets no note each time a line's worth refills.
        const QString back = QStringLiteral("%1 lines caused by %2 were left out (log limit)").arg(a.leftOut).arg(a.name);
        // The line and the closing note must fit together: a 100-byte line with a 60-byte note
        // costs 100 + 60 + 24 = 184.
        const double cost = line + noteBytes(back);
        // From empty, an eighth of the hourly address budget takes 7.5 minutes to grow back, and a
        // sixteenth of the shared one 3.75 minutes if nobody else draws on it.
        if (a.general >= double(m_limits.addressBytesPerHour) / 8 && m_shared >= double(m_limits.sharedBytesPerHour) / 16
            && generalFits(cost)) {
            chargeGeneral(cost);
            a.leavingOut = false;
            a.leftOut = 0;
            note = back;
            return true;
        }
        // Door lines still pass on their reserve, without ending the state or adding to the count.
        if (share == TPnLogShare::Door && a.door >= line) {
            a.door -= line;
            return true;
        }
        ++a.leftOut;
        return false;
    }
    if (generalFits(line)) {
        chargeGeneral(line);
        return true;
    }
    if (share == TPnLogShare::Door && a.door >= line) {
        a.door -= line;
        return true;
    }
    a.leavingOut = true;
    // Starts at one because the present line is itself left out.
    a.leftOut = 1;
    note = QStringLiteral("Lines caused by %1 are left out for now (log limit)").arg(a.name);
    // Charged to the address, into its debt if need be.
    a.door -= noteBytes(note);
    return false;
}

TPnLogLimiter &PnLogLimiter()
{
    // One instance for the process, so its callers all draw on the same shared budget.
    static TPnLogLimiter limiter;
    return limiter;
}

// ---- key checks and waiting connections ----

struct TPnDoorGuard::Keys {
    // Fractional, so that part of a check earned between calls isn't lost.
    double checks = 0;
    DoorClock::time_point refilled;
    // Means something only once refused is set.
    DoorClock::time_point lastRefusal;
    bool refused = false;
};

TPnDoorGuard::TPnDoorGuard(TPnDoorLimits limits, DoorClockSource clock) : m_limits(limits), m_clock(std::move(clock)) {}

TPnDoorGuard::~TPnDoorGuard() = default;

DoorClock::time_point TPnDoorGuard::now() const
{
    return m_clock ? m_clock() : DoorClock::now();
}

// Same scheme as addressLocked, counted in checks. With one check every 2000 ms, 3000 ms earn 1.5,
// up to keyChecksAtOnce.
TPnDoorGuard::Keys &TPnDoorGuard::keysLocked(const QString &address, DoorClock::time_point now)
{
    const auto every = std::chrono::duration<double, std::milli>(m_limits.keyCheckEveryMs);
    const auto refill = [&](Keys &k) {
        k.checks = std::min(double(m_limits.keyChecksAtOnce), k.checks + (now - k.refilled) / every);
        k.refilled = now;
    };
    auto it = m_keys.find(address);
    if (it == m_keys.end() && m_keys.size() >= kKeyAddresses) {
        for (auto at = m_keys.begin(); at != m_keys.end();) {
            Keys &k = *at.value();
            refill(k);
            // A recent refusal keeps the entry alive; without it the next wrong key would look
            // like the start of a new burst.
            const bool rested = k.checks >= double(m_limits.keyChecksAtOnce)
                && (!k.refused || now - k.lastRefusal >= std::chrono::milliseconds(m_limits.refusalBurstMs));
            at = rested ? m_keys.erase(at) : std::next(at);
        }
        if (m_keys.size() >= kKeyAddresses)
            it = m_keys.find(kOtherAddresses);
    }
    if (it == m_keys.end()) {
        auto k = std::make_shared<Keys>();
        k->checks = m_limits.keyChecksAtOnce;
        k->refilled = now;
        it = m_keys.insert(m_keys.size() >= kKeyAddresses ? kOtherAddresses : address, std::move(k));
    }
    refill(*it.value());
    return *it.value();
}

// Takes one check from the budget before the key is examined; keyChecked reports the outcome
// afterwards. nextAt is set only when the answer is false.
bool TPnDoorGuard::takeKeyCheck(const QString &address, DoorClock::time_point &nextAt)
{
    std::lock_guard lock(m_mutex);
    const DoorClock::time_point at = now();
    Keys &k = keysLocked(address, at);
    if (k.checks >= 1) {
        k.checks -= 1;
        return true;
    }
    // With 0.25 checks left and one every 2000 ms, the wait is 0.75 * 2000 = 1500 ms. The extra
    // millisecond covers the cast's rounding down, so a retry at nextAt isn't a fraction short.
    const auto wait = std::chrono::duration<double, std::milli>((1 - k.checks) * m_limits.keyCheckEveryMs);
    nextAt = at + std::chrono::duration_cast<DoorClock::duration>(wait) + std::chrono::milliseconds(1);
    return false;
}

// A right key gets its check back, so only wrong ones use up the budget. True marks the first
// wrong key of a burst. Each wrong key renews the burst: with refusalBurstMs at 60000, wrong keys
// at 0, 50 and 100 seconds give true only for the first.
bool TPnDoorGuard::keyChecked(const QString &address, bool right)
{
    std::lock_guard lock(m_mutex);
    const DoorClock::time_point at = now();
    Keys &k = keysLocked(address, at);
    if (right) {
        k.checks = std::min(double(m_limits.keyChecksAtOnce), k.checks + 1);
        return false;
    }
    const bool begins = !k.refused || at - k.lastRefusal >= std::chrono::milliseconds(m_limits.refusalBurstMs);
    k.refused = true;
    k.lastRefusal = at;
    return begins;
}

// When a limit is reached, the newcomer gets in only if an older connection can give way. giveWay
// is then the one for the caller to close, already off the list. Zero stands for none, so no
// connection may use 0 as its number.
TPnDoorGuard::Admission TPnDoorGuard::arrive(std::uint64_t connection, const QString &address)
{
    std::lock_guard lock(m_mutex);
    const DoorClock::time_point at = now();
    const int own = m_held.value(address);
    Admission admission;
    if (own >= m_limits.waitingPerAddress || int(m_waiting.size()) >= m_limits.waitingConnections) {
        // An address at its own limit may displace only its own connections, not those of others.
        admission.giveWay = giveWayLocked(address, own >= m_limits.waitingPerAddress, at);
        if (!admission.giveWay)
            return {};
    }
    // Must be appended at the end: giveWayLocked relies on the list being in order of arrival.
    m_waiting.push_back({connection, address, at});
    ++m_held[address];
    admission.admitted = true;
    return admission;
}

// The connection to close for a newcomer from address, taken off the list;
// 0 when every candidate is still in its first seconds.
std::uint64_t TPnDoorGuard::giveWayLocked(const QString &address, bool ownOnly, DoorClock::time_point now)
{
    const DoorClock::time_point settled = now - std::chrono::milliseconds(m_limits.firstSecondsMs);
    // The list is in the order they began to wait: those past their first
    // seconds come first. Of the address holding the most, its oldest;
    // between addresses holding as many, the older connection.
    std::size_t victim = m_waiting.size();
    int most = 0;
    for (std::size_t i = 0; i < m_waiting.size() && m_waiting[i].since <= settled; ++i) {
        const Waiting &w = m_waiting[i];
        if (ownOnly) {
            if (w.address == address) {
                victim = i;
                break;
            }
            continue;
        }
        // Strictly greater, so a tie keeps the connection met first, the older one. If the oldest
        // of A, C and B stand in that order and hold 3, 5 and 5, C's is chosen.
        if (const int count = m_held.value(w.address); count > most) {
            most = count;
            victim = i;
        }
    }
    if (victim == m_waiting.size())
        return 0;
    return removeLocked(victim);
}

std::uint64_t TPnDoorGuard::removeLocked(std::size_t at)
{
    // A copy, because the erase below would invalidate a reference. The count in m_held falls with
    // the list, and an address at zero is dropped so the map doesn't grow.
    const Waiting gone = m_waiting[at];
    m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(at));
    if (auto held = m_held.find(gone.address); held != m_held.end() && --held.value() <= 0)
        m_held.erase(held);
    return gone.connection;
}

// An unknown number does nothing, so calling this for a connection that arrive has already
// displaced is harmless.
void TPnDoorGuard::leave(std::uint64_t connection)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_waiting.size(); ++i)
        if (m_waiting[i].connection == connection) {
            removeLocked(i);
            return;
        }
}

int TPnDoorGuard::waiting() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size());
}

} // namespace pn
