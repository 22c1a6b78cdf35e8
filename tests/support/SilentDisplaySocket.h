#pragma once
// A socket where an X server's would be that takes connections and never
// answers, as a display server does while it restarts or hangs.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pntest {

class SilentDisplaySocket {
public:
    // display: ":N"
    explicit SilentDisplaySocket(const QString &display)
        : m_path(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)), m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
               && ::listen(m_fd, 64) == 0;
    }
    ~SilentDisplaySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_ok)
            QFile::remove(m_path);
    }
    SilentDisplaySocket(const SilentDisplaySocket &) = delete;
    SilentDisplaySocket &operator=(const SilentDisplaySocket &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_path;
    int m_fd;
    bool m_ok = false;
};

} // namespace pntest
