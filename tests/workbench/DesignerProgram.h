#pragma once
// The built PnDesigner run as its own process, as a user or a session
// starts and stops it, and a user at its X display who finds its windows by
// their titles and works them with pointer and keys, as the X server's test
// extension delivers them.
// Include after GoogleTest: Xlib defines macros (None, Bool) that clash with it.
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/TempDir.h"

#include "common/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's short macro names collide with the test framework's and ours.
#undef Bool
#undef Status
#undef True
#undef False
#undef None
#undef Success

#include <csignal>
#include <vector>

namespace pntest {

inline constexpr int kStartMs = 60000; // the sanitizer build on a loaded machine

class Designer {
public:
    // platform: "offscreen", or "xcb" for the X display of DISPLAY.
    // display: the X display for "xcb" (":N"); DISPLAY's when empty.
    explicit Designer(bool holdSignals = false, const QStringList &args = {},
                      const QString &home = QString(), const QString &platform = QStringLiteral("offscreen"),
                      const QString &display = QString())
    {
        const QString root = home.isEmpty() ? dir.path() : home;
        m_root = root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(root).filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(root).filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
        if (holdSignals)
            pntest::holdTerminationSignalsUntilTheProgramRuns(process);
        process.start(QStringLiteral(PN_DESIGNER_PROGRAM), args);
    }
    ~Designer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QString dataFile(const QString &name) const
    {
        return QDir(QDir(m_root).filePath(QStringLiteral("data/Panelon"))).filePath(name);
    }

    // Signals it and checks that it ended by itself, in order.
    void stop(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(kStartMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().right(4000).toStdString();
        EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("editor.cfg"))));
    }

    pntest::TempDir dir;
    QProcess process;

private:
    QString m_root;
};

// A user at the X display: finds the program's windows by their titles,
// clicks and drags with the pointer and presses keys, as the X server's
// test extension delivers them.
class XUser {
public:
    // display: ":N", or the one DISPLAY names when empty.
    explicit XUser(const QString &display = QString())
        : m_display(XOpenDisplay(display.isEmpty() ? nullptr : display.toLatin1().constData()))
    {
        // A window may go while it is looked at; Xlib's own handler would
        // end the test for that.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~XUser()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display *display() const { return m_display; }
    bool ok() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor);
    }

    // The screen rectangle of the shown top-level window with that title
    // (a trailing "*" for unsaved changes counts when withChanges is set);
    // empty when there is none.
    QRect window(const QString &title, bool withChanges = false)
    {
        const std::vector<QRect> found = windows(title, withChanges);
        return found.empty() ? QRect() : found.front();
    }

    // Every such window, from the bottom of the stack to its top.
    std::vector<QRect> windows(const QString &title, bool withChanges = false)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<QRect> found;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (titleOf(children[i]) != (withChanges ? title + u'*' : title))
                continue;
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(m_display, children[i], root, 0, 0, &x, &y, &child);
            found.emplace_back(x, y, a.width, a.height);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Waits for that window; empty when it did not come.
    QRect waitForWindow(const QString &title, bool withChanges = false)
    {
        QRect found;
        pntest::waitUntil([&] { return !(found = window(title, withChanges)).isEmpty(); }, kStartMs);
        return found;
    }

    void click(QPoint at, unsigned which = Button1)
    {
        moveTo(at);
        button(true, which);
        button(false, which);
    }

    // How many top-level windows are shown, menus included.
    int shownWindows()
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        int shown = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            shown += XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable;
        }
        if (children)
            XFree(children);
        return shown;
    }

    // Waits until the program has taken every input sent to it before: a
    // right click at `at` opens a context menu there, which comes only
    // after what was sent first, and Escape closes it again. False when no
    // menu came.
    bool settle(QPoint at)
    {
        const int before = shownWindows();
        click(at, Button3);
        if (!pntest::waitUntil([&] { return shownWindows() > before; }, kStartMs))
            return false;
        key(at, XK_Escape);
        return pntest::waitUntil([&] { return shownWindows() == before; }, kStartMs);
    }

    // Presses and lets go of a key (with Ctrl when asked) on the window under
    // the pointer at that point.
    void key(QPoint over, KeySym symbol, bool ctrl = false)
    {
        moveTo(over);
        const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        if (ctrl)
            XTestFakeKeyEvent(m_display, control, 1, 0);
        XTestFakeKeyEvent(m_display, code, 1, 0);
        XTestFakeKeyEvent(m_display, code, 0, 0);
        if (ctrl)
            XTestFakeKeyEvent(m_display, control, 0, 0);
        XSync(m_display, 0);
    }

    void drag(QPoint from, QPoint to)
    {
        moveTo(from);
        button(true);
        for (int step = 1; step <= 4; ++step)
            moveTo(from + (to - from) * step / 4);
        button(false);
    }

    // Under a window manager: the client window of that title, from the
    // manager's list of the windows it manages; 0 when there is none.
    ::Window managed(const QString &title)
    {
        const std::vector<long> clients = property(DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW);
        for (long client : clients)
            if (titleOf(::Window(client)) == title)
                return ::Window(client);
        return 0;
    }

    bool maximised(::Window w)
    {
        const Atom vert = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", 0);
        const Atom horz = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", 0);
        int found = 0;
        for (long state : property(w, "_NET_WM_STATE", XA_ATOM))
            found += Atom(state) == vert || Atom(state) == horz;
        return found == 2;
    }

    // Asks the window manager to un-maximise the window, as its title bar
    // button does.
    void unmaximise(::Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", 0);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 0; // remove
        e.xclient.data.l[1] = long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", 0));
        e.xclient.data.l[2] = long(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", 0));
        e.xclient.data.l[3] = 1; // from an application
        XSendEvent(m_display, DefaultRootWindow(m_display), 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(m_display, 0);
    }

    // The window with the frame the manager puts around it (title bar and
    // borders), on the screen; empty when the manager has not said yet.
    QRect framed(::Window w)
    {
        const std::vector<long> extents = property(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        XWindowAttributes a;
        if (extents.size() != 4 || !XGetWindowAttributes(m_display, w, &a))
            return {};
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return QRect(x, y, a.width, a.height).adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]),
                                                      int(extents[3]));
    }

    QRect screen()
    {
        return QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                     DisplayHeight(m_display, DefaultScreen(m_display)));
    }

private:
    std::vector<long> property(::Window w, const char *name, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(m_display, w, XInternAtom(m_display, name, 0), 0, 4096, 0, type, &actual, &format,
                               &items, &after, &data) == 0
            && data) {
            if (format == 32)
                values.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + items);
            XFree(data);
        }
        return values;
    }

    QString titleOf(::Window w)
    {
        const Atom name = XInternAtom(m_display, "_NET_WM_NAME", 0);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", 0);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        QString title;
        if (XGetWindowProperty(m_display, w, name, 0, 1024, 0, utf8, &type, &format, &items, &after, &data) == 0
            && data) {
            title = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(items));
            XFree(data);
        }
        return title;
    }
    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), 0);
        XSync(m_display, 0);
    }
    void button(bool down, unsigned which = Button1)
    {
        XTestFakeButtonEvent(m_display, which, down ? 1 : 0, 0);
        XSync(m_display, 0);
    }

    Display *m_display;
};

inline const QString kMainTitle = QStringLiteral("Panelon: PnDesigner");

// The main window with the one-label panel on show: the label dragged dx
// pixels to the right, which leaves the panel unsaved; returns once the
// program has taken the whole drag.
inline void dragTheLabel(XUser &user, int dx)
{
    // Its title ends in "*" once it holds unsaved changes.
    QRect window;
    pntest::waitUntil(
        [&] {
            return !(window = user.window(kMainTitle)).isEmpty() || !(window = user.window(kMainTitle, true)).isEmpty();
        },
        kStartMs);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not show";
    // Right of the object tree, below the toolbar: the canvas.
    const QPoint onCanvas = window.topLeft() + QPoint(420, 250);
    user.click(onCanvas); // selects
    // Pressed again away from the first click: a drag, not a double-click.
    user.drag(onCanvas + QPoint(30, 30), onCanvas + QPoint(30 + dx, 30));
    ASSERT_FALSE(user.waitForWindow(kMainTitle, true).isEmpty()) << "the drag left the panel unchanged";
    // The title may have been unsaved before: the menu tells the drag is over.
    ASSERT_TRUE(user.settle(onCanvas + QPoint(30 + dx, 30))) << "no context menu came after the drag";
}

// One label over the whole 1024 x 768 panel, so a drag anywhere on the
// canvas moves it.
inline QByteArray oneLabelPanel(const QString &name = QStringLiteral("Kept Work"))
{
    auto sample = pntest::readFile(pntest::dataFile(QStringLiteral("workbench/sample.pnu")));
    auto parsed = pn::parseJson(sample);
    if (!parsed)
        return {};
    pn::Json panel = parsed.value();
    panel["name"] = name.toStdString();
    panel["width"] = 1024;
    panel["height"] = 768;
    pn::Json label = panel["objects"][0];
    pn::Json &fields = label["TPnLabelObject"];
    fields["top"] = 0;
    fields["left"] = 0;
    fields["width"] = 1024;
    fields["height"] = 768;
    panel["objects"] = pn::Json::array({label});
    return QByteArray::fromStdString(panel.dump());
}

// The copies of unsaved work kept in the data folder of a designer run with
// that home, by name.
inline QStringList keptCopies(const QString &home)
{
    QStringList found;
    const QDir folder(QDir(home).filePath(QStringLiteral("data/Panelon/unsaved-work")));
    for (const QString &name : folder.entryList({QStringLiteral("*.pnu")}, QDir::Files, QDir::Name))
        found << folder.filePath(name);
    return found;
}

// The label's left edge in a panel's text; -1 when it has none.
inline int labelLeft(const QByteArray &panelText)
{
    auto parsed = pn::parseJson(panelText);
    if (!parsed || !parsed->contains("objects"))
        return -1;
    return parsed.value()["objects"][0]["TPnLabelObject"].value("left", -1);
}

} // namespace pntest
