#pragma once
// An exclusive lock on a file that stands for something else (a kept copy
// of unsaved work) and goes away with it. The kernel drops the lock when the
// process ends, a crash included, so a lock never outlives its holder.
//
// The holder may remove the file while it holds the lock: whoever opened
// the old file before it went finds, once locked, that the path no longer
// leads to what it locked and tries again on the new file. So a file is
// locked by one process at a time even while lock files come and go.
#include <QString>

namespace pn {

class TFileLock {
public:
    enum class Outcome {
        Acquired,      // this process holds it
        HeldElsewhere, // another holder has it (another process, or another lock of this one)
        Failed,        // no lock could be taken (see the error)
    };

    TFileLock() = default;
    ~TFileLock();
    TFileLock(TFileLock &&other) noexcept;
    TFileLock &operator=(TFileLock &&other) noexcept;
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    // Creates the file (user-only) when it is missing and locks it without
    // waiting.
    Outcome acquire(const QString &path, QString *error = nullptr);
    bool held() const { return m_fd >= 0; }
    // Lets go; the file stays.
    void release();
    // Removes the file, then lets go.
    void releaseAndRemove();

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace pn
