#pragma once
// A desktop's window manager (openbox) on a test's private X server, so
// windows are stacked, framed and owned as on a user's desktop.
// Include after GoogleTest: Xlib defines macros (None, Bool) that clash with it.
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pntest {

class WindowManager {
public:
    explicit WindowManager(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), m_home.path());
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~WindowManager()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Managing the display: it announced itself on the root window. Asked
    // over the caller's own connection, which keeps the server from
    // resetting between polls.
    bool ready(Display *d, int timeoutMs)
    {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", 0);
        return waitUntil(
                   [&] {
                       unsigned long n = 0;
                       unsigned char *data = nullptr;
                       Atom type = 0;
                       int format = 0;
                       unsigned long after = 0;
                       XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, 0, XA_WINDOW, &type, &format, &n,
                                          &after, &data);
                       if (data)
                           XFree(data);
                       return n == 1 || m_process.state() == QProcess::NotRunning;
                   },
                   timeoutMs)
            && m_process.state() == QProcess::Running;
    }

private:
    TempDir m_home;
    QProcess m_process;
};

} // namespace pntest
