// The built PnDesigner, run as its own process: stopped from outside
// (session end, Ctrl+C) it ends in order and keeps its settings, also when
// the signal comes while it starts; unsaved work is kept and offered at the
// next start.
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"

#include "common/Json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib's macros clash with GoogleTest's names: after it.
#include "support/WindowManager.h"
// Xlib's short macro names collide with the test framework's and ours.
#undef Bool
#undef Status
#undef True
#undef False
#undef None
#undef Success

#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr int kStartMs = 60000; // the sanitizer build on a loaded machine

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

TEST(DesignerProgram, TerminationSignalsEndItInOrderAndItsSettingsAreSaved)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        Designer designer;
        ASSERT_TRUE(designer.process.waitForStarted(kStartMs));
        // It says in its log that it started; editor.cfg is written only
        // when it ends.
        const QString log = designer.dataFile(QStringLiteral("editor_log.txt"));
        ASSERT_TRUE(pntest::waitUntil([&] { return QFileInfo(log).size() > 0; }, kStartMs));
        ASSERT_FALSE(QFileInfo::exists(designer.dataFile(QStringLiteral("editor.cfg"))));
        designer.stop(signal);
        // The version it logs is the one its Settings dialog and the server show.
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(logFile.readAll().contains(": PnDesigner 1.1.5 started"));
    }
}

TEST(DesignerProgram, ASignalAtAnyMomentOfStartUpEndsItInOrder)
{
    // The delay is the point: the signal lands wherever start-up happens to
    // be. Whatever that is, the program ends by itself, in order.
    for (int delayMs : {50, 200, 1000}) {
        SCOPED_TRACE(delayMs);
        Designer designer(true);
        ASSERT_TRUE(designer.process.waitForStarted(kStartMs));
        QThread::msleep(delayMs);
        designer.stop(SIGTERM);
    }
}

// A user at the X display: finds the program's windows by their titles
// and clicks and drags with the pointer, as the X server's test extension
// delivers it.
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
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        QRect found;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count && found.isEmpty(); ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (titleOf(children[i]) != (withChanges ? title + u'*' : title))
                continue;
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(m_display, children[i], root, 0, 0, &x, &y, &child);
            found = QRect(x, y, a.width, a.height);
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

    void click(QPoint at)
    {
        moveTo(at);
        button(true);
        button(false);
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
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? 1 : 0, 0);
        XSync(m_display, 0);
    }

    Display *m_display;
};

// One label over the whole 1024 x 768 panel, so a drag anywhere on the
// canvas moves it.
QByteArray oneLabelPanel()
{
    auto sample = pntest::readFile(pntest::dataFile(QStringLiteral("workbench/sample.pnu")));
    auto parsed = pn::parseJson(sample);
    if (!parsed)
        return {};
    pn::Json panel = parsed.value();
    panel["name"] = "Kept Work";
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

int labelLeft(const QByteArray &panelText)
{
    auto parsed = pn::parseJson(panelText);
    if (!parsed || !parsed->contains("objects"))
        return -1;
    return parsed.value()["objects"][0]["TPnLabelObject"].value("left", -1);
}

const QString kTitle = QStringLiteral("Panelon: PnDesigner");

// The main window with a panel open: the label on the canvas dragged 40
// pixels to the right, which leaves the panel unsaved.
void dragTheLabel(XUser &user)
{
    const QRect window = user.waitForWindow(kTitle);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not show";
    // Right of the object tree, below the toolbar: the canvas.
    const QPoint onCanvas = window.topLeft() + QPoint(420, 250);
    user.click(onCanvas); // selects
    // Pressed again away from the first click: a drag, not a double-click.
    user.drag(onCanvas + QPoint(30, 30), onCanvas + QPoint(70, 30));
    ASSERT_FALSE(user.waitForWindow(kTitle, true).isEmpty()) << "the drag left the panel unchanged";
}

// At start, the kept work is offered; "Open" brings it back, unsaved.
void openKeptWork(XUser &user)
{
    const QRect question = user.waitForWindow(QStringLiteral("Unsaved Work"));
    ASSERT_FALSE(question.isEmpty()) << "the kept work was not offered";
    user.click(question.bottomLeft() + QPoint(40, -28)); // "Open"
    ASSERT_FALSE(user.waitForWindow(kTitle, true).isEmpty()) << "the opened work is not unsaved";
}

TEST(DesignerProgram, UnsavedWorkStoppedBySigtermIsOfferedAtTheNextStart)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PN_SKIP_WITHOUT_SERVICE() << "no X display";
    XUser user;
    if (!user.ok())
        PN_SKIP_WITHOUT_SERVICE() << "the X display has no test extension";
    pntest::TempDir home;
    const QString panelPath = home.file(QStringLiteral("kept.pnu"));
    const QByteArray panel = oneLabelPanel();
    ASSERT_EQ(labelLeft(panel), 0);
    home.write(QStringLiteral("kept.pnu"), panel);
    const auto start = [&](const QStringList &args) {
        return std::make_unique<Designer>(false, args, home.path(), QStringLiteral("xcb"));
    };

    // Edited: the label dragged 40 pixels to the right, then the session ends.
    {
        auto designer = start({panelPath});
        ASSERT_NO_FATAL_FAILURE(dragTheLabel(user));
        designer->stop(SIGTERM);
    }
    const QString copy = home.file(QStringLiteral("data/Panelon/unsaved-work.pnu"));
    ASSERT_TRUE(QFileInfo::exists(copy)) << "the unsaved work was not kept";
    EXPECT_EQ(labelLeft(pntest::readFile(copy)), 40);
    EXPECT_EQ(pntest::readFile(panelPath), panel) << "the panel's own file was written";

    // Opened at the next start: the edit is back, unsaved, and stands for
    // its own file again.
    {
        auto designer = start({});
        ASSERT_NO_FATAL_FAILURE(openKeptWork(user));
        EXPECT_TRUE(pntest::waitUntil([&] { return !QFileInfo::exists(copy); }, kStartMs));
        // Stopped again: kept again, for the same file.
        designer->stop(SIGTERM);
    }
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(labelLeft(pntest::readFile(copy)), 40);
    EXPECT_TRUE(pntest::readFile(home.file(QStringLiteral("data/Panelon/unsaved-work.cfg")))
                    .contains(QByteArray(QByteArray("file=") + panelPath.toUtf8())));
    EXPECT_EQ(pntest::readFile(panelPath), panel);

    // Discarded: the copy is gone, and nothing is kept of a run without changes.
    {
        auto designer = start({});
        const QRect question = user.waitForWindow(QStringLiteral("Unsaved Work"));
        ASSERT_FALSE(question.isEmpty());
        user.click(question.bottomRight() + QPoint(-40, -28)); // "Discard"
        EXPECT_TRUE(pntest::waitUntil([&] { return !QFileInfo::exists(copy); }, kStartMs));
        designer->stop(SIGTERM);
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(pntest::readFile(panelPath), panel);
}

// The panels kept in the data folder (the library's panels in "ui" aside).
QList<QByteArray> keptCopies(const QString &dataFolder)
{
    QList<QByteArray> copies;
    QDirIterator it(dataFolder, {QStringLiteral("*.pnu")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).dir() != QDir(QDir(dataFolder).filePath(QStringLiteral("ui"))))
            copies.append(pntest::readFile(path));
    }
    return copies;
}

TEST(DesignerProgram, EveryWayADesktopStopsItKeepsTheUnsavedWorkOnceForTheNextStart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed";
    struct Case {
        const char *what;
        std::vector<int> stopSignals; // none: its X server goes away
    };
    const Case cases[] = {
        {"a logout", {SIGTERM}},
        {"the terminal it was started from closes", {SIGHUP}},
        {"the login manager stops the session", {SIGTERM, SIGHUP}},
        {"the X server goes (a logout that leaves user processes alone)", {}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        pntest::TempDir home;
        const QString panelPath = home.file(QStringLiteral("kept.pnu"));
        const QByteArray panel = oneLabelPanel();
        home.write(QStringLiteral("kept.pnu"), panel);
        const QString data = home.file(QStringLiteral("data/Panelon"));
        pntest::PrivateXvfb screen(QStringLiteral("1024x768x24"));
        ASSERT_TRUE(screen.start()) << screen.error().toStdString();
        {
            auto user = std::make_unique<XUser>(screen.display());
            ASSERT_TRUE(user->ok());
            Designer designer(false, {panelPath}, home.path(), QStringLiteral("xcb"), screen.display());
            ASSERT_NO_FATAL_FAILURE(dragTheLabel(*user));
            if (tc.stopSignals.empty()) {
                user.reset(); // first: Xlib would end the test with its display
                screen.stop();
            }
            for (int sig : tc.stopSignals)
                ::kill(pid_t(designer.process.processId()), sig);
            ASSERT_TRUE(designer.process.waitForFinished(kStartMs)) << "it did not end";
            EXPECT_EQ(designer.process.exitStatus(), QProcess::NormalExit);
        }
        // Kept once, apart from the panel's own file, which is untouched.
        const QList<QByteArray> copies = keptCopies(data);
        ASSERT_EQ(copies.size(), 1) << "the unsaved work was not kept";
        EXPECT_EQ(labelLeft(copies.first()), 40);
        EXPECT_EQ(pntest::readFile(panelPath), panel) << "the panel's own file was written";
        const QByteArray log = pntest::readFile(QDir(data).filePath(QStringLiteral("editor_log.txt")));
        EXPECT_EQ(log.count("[Unsaved work]"), 1) << log.toStdString();

        // Started again, with a display: the edit is offered back.
        if (tc.stopSignals.empty()) {
            ASSERT_TRUE(screen.start()) << screen.error().toStdString();
        }
        XUser user(screen.display());
        ASSERT_TRUE(user.ok());
        Designer designer(false, {}, home.path(), QStringLiteral("xcb"), screen.display());
        ASSERT_NO_FATAL_FAILURE(openKeptWork(user));
        designer.stop(SIGTERM);
        const QList<QByteArray> again = keptCopies(data);
        ASSERT_EQ(again.size(), 1);
        EXPECT_EQ(labelLeft(again.first()), 40);
    }
}

TEST(DesignerProgram, UnMaximisedUnderAWindowManagerItFitsTheScreenWithItsTitleBar)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        PN_SKIP_WITHOUT_SERVICE() << "Xvfb or openbox missing";
    // A 1366 x 768 X server of the test's own with a window manager on it.
    pntest::PrivateXvfb screen(QStringLiteral("1366x768x24"));
    ASSERT_TRUE(screen.start()) << screen.error().toStdString();
    XUser user(screen.display());
    ASSERT_TRUE(user.ok());
    pntest::WindowManager manager(screen.display());
    ASSERT_TRUE(manager.ready(user.display(), kStartMs)) << "openbox did not take the display";

    pntest::TempDir home;
    Designer designer(false, {}, home.path(), QStringLiteral("xcb"), screen.display());
    ::Window window = 0;
    // Started maximised.
    ASSERT_TRUE(pntest::waitUntil(
        [&] { return (window = user.managed(QStringLiteral("Panelon: PnDesigner"))) && user.maximised(window); },
        kStartMs))
        << "the main window did not come up maximised";
    user.unmaximise(window);
    ASSERT_TRUE(pntest::waitUntil([&] { return !user.maximised(window); }, kStartMs));
    // Once the manager has placed it: the frame, title bar included, lies
    // on the screen.
    QRect frame;
    pntest::waitUntil([&] { return user.screen().contains(frame = user.framed(window)); }, 10000);
    EXPECT_TRUE(user.screen().contains(frame)) << "frame at " << frame.x() << ", " << frame.y() << ", "
                                              << frame.width() << " x " << frame.height();
    designer.stop(SIGTERM);
}

} // namespace
