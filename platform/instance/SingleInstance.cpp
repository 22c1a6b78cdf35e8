/*
 * Holds an flock on a lock file for as long as the object keeps its descriptor open, and picks a
 * per-user path for that file. The caller gets a path from defaultPath(), which may be empty, and
 * passes it to acquire(). Letting go closes the descriptor and leaves the file in place.
 */
#include "platform/instance/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pn {

TSingleInstanceLock::~TSingleInstanceLock()
{
    release();
}

void TSingleInstanceLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TSingleInstanceLock::Outcome TSingleInstanceLock::acquire(const QString &path, QString *error)
{
    // flock treats a second open of the same file as another holder, so without this a repeated
    // acquire would find its own lock and answer HeldElsewhere.
    release();
    auto fail = [&](Outcome outcome, const QString &why) {
        if (error)
            *error = why;
        return outcome;
    };
    // Close-on-exec keeps a started program from inheriting the descriptor and holding the lock
    // after this process ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(Outcome::Failed, QStringLiteral("can't open ") + path + QStringLiteral(": ")
                                         + QString::fromLocal8Bit(std::strerror(errno)));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return fail(Outcome::HeldElsewhere, QStringLiteral("another instance is running"));
        return fail(Outcome::Failed, QStringLiteral("can't lock ") + path);
    }
    m_fd = fd;
    return Outcome::Acquired;
}

QString TSingleInstanceLock::defaultPath(const QString &name)
{
    const QString fileName = name + QStringLiteral(".lock");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        return QDir(runtime).filePath(fileName);
    // The shared temporary folder: a folder only this user can own and write,
    // so nobody else can take or fake the lock.
    const QString own = QDir::tempPath() + QStringLiteral("/panelon-") + QString::number(::getuid());
    // The result is ignored because the folder usually exists already; the checks below decide.
    // lstat doesn't follow a symbolic link, so a link fails as not a folder, and mode 0755 fails
    // because 0755 & 0077 leaves 0055.
    const QByteArray ownPath = QFile::encodeName(own);
    ::mkdir(ownPath.constData(), 0700);
    struct stat st {};
    if (::lstat(ownPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 0077) != 0)
        return QString();
    return QDir(own).filePath(fileName);
}

} // namespace pn
