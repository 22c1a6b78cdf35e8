#pragma once
// Small pieces the timed listener kinds share.
#include "common/DoorGuard.h"
#include "common/PortOwner.h"
#include "server/listeners/PnListenerBaseObj.h"

#include <QHostAddress>
#include <QTimer>
#include <QtGlobal>
#include <limits>
#include <string>

namespace pn::listeners {

// Largest picture file a listener reads to send as a canvas.
inline constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;

// A period of `count` units of `unitMs` as a timer interval; 0 (never
// fires) for a count of 0 or less, capped at the largest interval a timer
// takes.
inline int periodMs(qint64 count, qint64 unitMs)
{
    if (count <= 0)
        return 0;
    const qint64 cap = std::numeric_limits<int>::max();
    return count > cap / unitMs ? int(cap) : int(count * unitMs);
}

// Restarts the timer with the period; a period of 0 leaves it stopped.
inline void restartTimer(QTimer &timer, int ms)
{
    timer.stop();
    // A coarse timer may run up to 5% early: a restart would not show.
    timer.setTimerType(Qt::PreciseTimer);
    if (ms > 0) {
        timer.setInterval(ms);
        timer.start();
    }
}

// Why a listener's port can't be had when it is in use, in words: a port
// set twice in PnServer's own settings is told apart from another program's.
inline std::string portTakenText(quint16 port, int socketType)
{
    if (pn::portHeldByThisProcess(port, socketType))
        return "the port is taken by this server itself (its device port or another listener set to the same port); "
               "give this listener another port";
    return "the port is taken by another program";
}

// A network peer's address as its limits know it: an IPv4 one as such
// (also when it came mapped into IPv6), an IPv6 one whole, without a scope.
inline QString peerAddressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    QHostAddress plain = address;
    plain.setScopeId(QString());
    return plain.toString();
}

// Where the log lines of a listener's network peers are charged.
inline pn::TPnLogLimiter &peerLogLimiter(const TPnListenerMessenger *messenger)
{
    return messenger && messenger->LogLimiter ? *messenger->LogLimiter : pn::PnLogLimiter();
}

} // namespace pn::listeners
