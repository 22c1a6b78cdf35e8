/*
 * Fakes the system side of raw HID access: a temporary directory holds the sysfs files, and a
 * replaced open call hands out one end of a socket pair. A test adds nodes, lets the code under
 * test open them through the system object, then sends reports or hangs up at the other end. Both
 * need an opened node, because its writer is stored only then.
 */
#pragma once
#include "platform/hid/HidDevices.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace hidfix {

// A sysfs tree with hidraw nodes, and socket pairs standing in for the
// nodes: like hidraw, a sequenced-packet socket hands out one report per
// read. The test keeps the writing ends.
class FixtureSystem {
public:
    FixtureSystem()
    {
        system.sysRoot = dir.path() + QStringLiteral("/sys");
        system.devRoot = dir.path() + QStringLiteral("/dev");
        // The lambda holds this, so a copied fixture's system would still use the original's maps.
        system.openNode = [this](const QString &path) -> int {
            const QString name = QFileInfo(path).fileName();
            if (refused.count(name))
                return -refused[name];
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
                return -errno;
            writers[name] = fds[1];
            return fds[0];
        };
    }
    ~FixtureSystem()
    {
        for (const auto &[name, fd] : writers)
            if (fd >= 0)
                ::close(fd);
    }

    void addNode(const QString &name, const QByteArray &uevent, const QByteArray &descriptor)
    {
        const QString device = QStringLiteral("sys/class/hidraw/") + name + QStringLiteral("/device");
        QDir(dir.path()).mkpath(device);
        // Null leaves the file out; an empty but non-null array still creates it.
        if (!uevent.isNull())
            dir.write(device + QStringLiteral("/uevent"), uevent);
        dir.write(device + QStringLiteral("/report_descriptor"), descriptor);
    }

    void send(const QString &name, const QByteArray &report)
    {
        ASSERT_EQ(::send(writers.at(name), report.constData(), size_t(report.size()), 0), report.size());
    }
    void hangUp(const QString &name)
    {
        ::close(writers.at(name));
        // The destructor skips -1, so it can't close a descriptor number that has since been
        // reused.
        writers[name] = -1;
    }

    pntest::TempDir dir;
    pn::hid::HidSystem system;
    std::map<QString, int> writers;
    std::map<QString, int> refused; // node name -> errno
};

} // namespace hidfix
