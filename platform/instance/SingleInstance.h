#pragma once
// One running copy per user: an exclusive lock on a file in the user's
// runtime folder, held until the process ends (the kernel drops it even
// after a crash). The data folder is never touched.
#include <QString>

namespace pn {

class TSingleInstanceLock {
public:
    enum class Outcome {
        Acquired,      // this process is the one
        HeldElsewhere, // another process holds it: end at once
        Failed,        // no lock could be taken; run on
    };

    TSingleInstanceLock() = default;
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock &) = delete;
    TSingleInstanceLock &operator=(const TSingleInstanceLock &) = delete;

    Outcome acquire(const QString &path, QString *error = nullptr);
    void release();

    // $XDG_RUNTIME_DIR/<name>.lock, or a folder of the user's own under the
    // temporary folder when there is no runtime folder.
    static QString defaultPath(const QString &name);

private:
    int m_fd = -1;
};

} // namespace pn
