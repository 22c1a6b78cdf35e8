#include "platform/instance/FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pn {

TFileLock::~TFileLock()
{
    release();
}

TFileLock::TFileLock(TFileLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

TFileLock &TFileLock::operator=(TFileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void TFileLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TFileLock::releaseAndRemove()
{
    // Removed while still locked: nobody can lock the old file and take it
    // for the path's.
    if (m_fd >= 0)
        ::unlink(QFile::encodeName(m_path).constData());
    release();
}

TFileLock::Outcome TFileLock::acquire(const QString &path, QString *error)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](Outcome outcome, const QString &why) {
        if (error)
            *error = why;
        return outcome;
    };
    const auto systemError = [&](const char *what) {
        return QString::fromLatin1(what) + u' ' + path + QStringLiteral(": ")
               + QString::fromLocal8Bit(std::strerror(errno));
    };
    // Each turn that finds the file replaced under it tries again; a
    // holder that keeps replacing it that often is not a lock holder.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return fail(Outcome::Failed, systemError("can't open"));
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                return fail(Outcome::HeldElsewhere, QStringLiteral("held elsewhere: ") + path);
            errno = err;
            return fail(Outcome::Failed, systemError("can't lock"));
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            m_fd = fd;
            m_path = path;
            return Outcome::Acquired;
        }
        // Its holder removed it between our open and our lock.
        ::close(fd);
    }
    return fail(Outcome::Failed, QStringLiteral("can't lock ") + path + QStringLiteral(": it keeps being replaced"));
}

} // namespace pn
