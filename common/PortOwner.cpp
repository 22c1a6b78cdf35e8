/*
 * Walks this process's open descriptors under /proc/self/fd and puts the question to the kernel,
 * so no register of sockets is kept. An entry that fails a query is passed over, and the first
 * match ends the search.
 */
#include "common/PortOwner.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pn {

bool portHeldByThisProcess(quint16 port, int socketType)
{
    QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed to list links that lead to sockets, which are not ordinary files.
    for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        int type = 0;
        socklen_t size = sizeof type;
        // SO_TYPE also fails on descriptors that are not sockets.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != socketType)
            continue;
        if (socketType == SOCK_STREAM) {
            int listening = 0;
            size = sizeof listening;
            if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
                continue;
        }
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            continue;
        if ((a.ss_family == AF_INET && ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port) == port)
            || (a.ss_family == AF_INET6 && ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port) == port))
            return true;
    }
    return false;
}

} // namespace pn
