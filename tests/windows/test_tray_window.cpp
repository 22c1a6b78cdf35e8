// The tray window, the settings dialog and the Plugins dialog, offscreen,
// over a running server module in a temporary program folder.
#include "server/windows/AskQuestion.h"
#include "server/windows/ListnerManagerWin.h"
#include "server/windows/MainWin.h"
#include "server/windows/MappingForm.h"
#include "server/windows/MessageBoxNotifier.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/UiManagerWin.h"

#include "server/PanelTestClient.h"
#include "server/PluginTestSupport.h"
#include "server/core/IniFile.h"
#include "server/core/MainModuleWin.h"
#include "server/core/MessageTypes.h"
#include "server/core/PluginManagerObj.h"
#include "server/core/PnPanelTcpServer.h"
#include "platform/programend/ProgramEnd.h"
#include "server/listeners/PnListenerManagerObj.h"

#include "common/LogFile.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "ModalHelper.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zip.h>

using pntest::click;
using pntest::whenShown;

namespace {

// Runs the window and its dialogs over a module in a temporary folder, works them with simulated
// clicks, and then compares widgets, files on disk and module state. The click or Execute call
// that opens a dialog comes back only after the dialog has closed. So a test first arms whenShown
// with a step for that dialog type, then triggers the opening; the step acts inside the dialog and
// has to close it. Results leave the step through variables captured by reference and are checked
// afterwards. The settings tests need only a module that was never started, the tray tests a
// started one on a free port, and the plug-in tests a bare plug-in manager.
const QString kProgram = QStringLiteral("/opt/Panelon Server/PnServer");

// A module that never started: enough for the autostart entry.
std::unique_ptr<TAppServerModule> autostartModule(const QString &configHome)
{
    TAppServerModule::Options options;
    // The program path is what ends up in the Exec line of the autostart entry, and the config
    // home is the folder that entry is written under, so nothing touches the real user's autostart
    // folder.
    options.programPath = kProgram;
    options.autostartConfigHome = configHome;
    return std::make_unique<TAppServerModule>(std::move(options));
}

// Tests the dialog without a window. The dialog reads and writes setup.ini straight in the folder
// it is given, here the top of dir, while autostart goes through two callbacks into the module and
// lands under config. Keeping the two folders apart lets a test show that one changed and the
// other did not.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The log goes into the test's own folder. TearDown clears the name again while dir still
    // exists, so the next test does not go on writing to this one's file.
    void SetUp() override { PnLog().setFileName(dir.file(QStringLiteral("log.txt"))); }
    void TearDown() override { PnLog().setFileName(QString()); }

    QString entry() const { return config.file(QStringLiteral("autostart/panelon-server.desktop")); }
    QByteArray setup() const { return dir.read(QStringLiteral("setup.ini")); }

    // Runs the dialog; step acts while it is shown and must close it.
    bool run(const std::function<void(TSettingsForm *)> &step)
    {
        // The first callback applies the autostart box, the second tells the dialog whether the
        // entry exists. Both use the fixture's module, which outlives the form because the form is
        // local to this call.
        TSettingsForm form(dir.path(), [this](bool on) { module->SetAutorun(on); },
                           [this] { return module->AutorunEnabled(); });
        // Has to be armed before Execute, which does not return until the step has closed the
        // dialog. The result is true after Save and false after Close.
        whenShown<TSettingsForm>(step);
        return form.Execute();
    }

    pntest::TempDir dir, config;
    // Declared after config because its initializer asks for config.path(), and members are built
    // in the order they are declared.
    std::unique_ptr<TAppServerModule> module = autostartModule(config.path());
};

TEST_F(SettingsDialogTest, DefaultsWithoutSetupFileAndDebugLogSavedOff)
{
    const bool closed = run([](TSettingsForm *f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Settings"));
        EXPECT_FALSE(f->cb_autorun->isChecked());
        EXPECT_FALSE(f->cb_debug_log->isChecked()); // the server itself logs debug lines without the key
        EXPECT_FALSE(f->cb_block->isChecked());
        EXPECT_TRUE(f->cb_sys_info->isChecked());
        EXPECT_FALSE(f->cb_controller->isChecked());
        EXPECT_EQ(f->e_port->text(), QStringLiteral("5577"));
        click(f->btn_close);
    });
    EXPECT_FALSE(closed);
    // Opening and closing must not leave a file behind: the values shown above are defaults held
    // by the dialog, not written ones.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("setup.ini"))));
    EXPECT_FALSE(QFile::exists(entry()));

    // Saving with nothing touched writes the defaults out in full. From then on DEBUGLOG=0 stands
    // in the file, so the server reads debug logging as off, where a missing key would have meant
    // on.
    EXPECT_TRUE(run([](TSettingsForm *f) { click(f->btn_save); }));
    const pn::IniFile ini = pn::IniFile::parse(QString::fromUtf8(setup()));
    EXPECT_EQ(ini.value(QStringLiteral("SERVER"), QStringLiteral("DEBUGLOG")), QStringLiteral("0"));
    EXPECT_EQ(ini.value(QStringLiteral("SERVER"), QStringLiteral("SYSINFO")), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("SERVER"), QStringLiteral("AUTORUN")), QStringLiteral("0"));
    EXPECT_EQ(ini.value(QStringLiteral("TCP"), QStringLiteral("PORT")), QStringLiteral("5577"));
    EXPECT_EQ(readServerSettings(ini).DebugLog, false);
}

TEST_F(SettingsDialogTest, SaveKeepsWhatItDoesNotShowAndWritesThePortAsTyped)
{
    // A mix of what the dialog shows (DEBUGLOG, PORT) and what it has no widget for: a comment, a
    // key whose value holds a comma and an equals sign, a foreign section with spaces round its
    // equals sign, and MAXCONNECTIONS. The second kind has to survive a save unchanged.
    dir.write(QStringLiteral("setup.ini"), "; kept comment\r\n"
                                           "[SERVER]\r\n"
                                           "SERVERKEY=a,b = c\r\n"
                                           "DEBUGLOG=1\r\n"
                                           "DEFAULTUI=mine.pnu\r\n"
                                           "[Custom]\r\n"
                                           "foo = bar\r\n"
                                           "[TCP]\r\n"
                                           "PORT=5600\r\n"
                                           "MAXCONNECTIONS=3\r\n");
    const bool saved = run([](TSettingsForm *f) {
        EXPECT_TRUE(f->cb_debug_log->isChecked());
        EXPECT_EQ(f->e_port->text(), QStringLiteral("5600"));
        f->cb_debug_log->setChecked(false);
        f->cb_block->setChecked(true);
        f->cb_controller->setChecked(true);
        f->cb_sys_info->setChecked(false);
        // The dialog does not check the port. The text reaches the file as PORT=abc, and only
        // readServerSettings turns it into the default 5577.
        f->e_port->setText(QStringLiteral("abc"));
        click(f->btn_save);
    });
    EXPECT_TRUE(saved);
    const QString text = QString::fromUtf8(setup());
    // Each piece is matched with its CR LF, so changed line ends fail too. The [Custom] piece
    // spans two lines to prove that foo is still directly under its own section, spaces included.
    for (const char *line : {"; kept comment\r\n", "SERVERKEY=a,b = c\r\n", "DEFAULTUI=mine.pnu\r\n",
                             "[Custom]\r\nfoo = bar\r\n", "MAXCONNECTIONS=3\r\n", "PORT=abc\r\n"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
    const pn::IniFile ini = pn::IniFile::parse(text);
    const QString server = QStringLiteral("SERVER");
    EXPECT_EQ(ini.value(server, QStringLiteral("DEBUGLOG")), QStringLiteral("0"));
    EXPECT_EQ(ini.value(server, QStringLiteral("BLOCKKEY")), QStringLiteral("1"));
    EXPECT_EQ(ini.value(server, QStringLiteral("SYSINFO")), QStringLiteral("0"));
    EXPECT_EQ(ini.value(QStringLiteral("CONTROLLER"), QStringLiteral("TOKEY")), QStringLiteral("1"));
    EXPECT_EQ(readServerSettings(ini).Port, 5577); // not a number: the server falls back

    // Close writes nothing, whatever was changed.
    const QByteArray before = setup();
    EXPECT_FALSE(run([](TSettingsForm *f) {
        f->cb_block->setChecked(false);
        f->e_port->setText(QStringLiteral("1"));
        click(f->btn_close);
    }));
    // Compares the whole file byte for byte, so even a rewrite with equal values but another
    // layout would be noticed.
    EXPECT_EQ(setup(), before);
}

TEST_F(SettingsDialogTest, AutostartBoxAppliesAtOnceAndShowsWhetherTheEntryExists)
{
    // Ticked and left with Close: the entry is there, setup.ini untouched,
    // and the box reads ticked the next time.
    run([this](TSettingsForm *f) {
        // Ticking the box calls the module at once, so the entry is looked for while the dialog is
        // still open, before any button is pressed.
        f->cb_autorun->setChecked(true);
        EXPECT_TRUE(QFile::exists(entry()));
        click(f->btn_close);
    });
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("setup.ini"))));
    const QString desktop = QString::fromUtf8(config.read(QStringLiteral("autostart/panelon-server.desktop")));
    // The program path holds a space, so Exec has to carry it in quotes. The line breaks at both
    // ends of the searched text make it match the whole line, with no argument added.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=\"/opt/Panelon Server/PnServer\"\n"))) << desktop.toStdString();
    run([](TSettingsForm *f) {
        EXPECT_TRUE(f->cb_autorun->isChecked());
        click(f->btn_close);
    });

    // The entry decides, not setup.ini: gone while AUTORUN says on reads
    // unticked, and opening the dialog changes nothing.
    dir.write(QStringLiteral("setup.ini"), "[SERVER]\r\nAUTORUN=1\r\n");
    // Sets up the disagreement: setup.ini says AUTORUN=1 while no entry exists. If the dialog took
    // its box from the file it would show ticked here, and if it applied the file on opening the
    // entry would come back.
    QFile::remove(entry());
    run([](TSettingsForm *f) {
        EXPECT_FALSE(f->cb_autorun->isChecked());
        click(f->btn_close);
    });
    EXPECT_FALSE(QFile::exists(entry()));

    // Unticked and left with Close: the entry goes, setup.ini still says on.
    module->SetAutorun(true);
    run([this](TSettingsForm *f) {
        EXPECT_TRUE(f->cb_autorun->isChecked());
        // click() toggles, and the box was just seen ticked, so this unticks it and sends false to
        // the module.
        f->cb_autorun->click();
        click(f->btn_close);
    });
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(setup(), QByteArray("[SERVER]\r\nAUTORUN=1\r\n"));
}

// ---------------------------------------------------------------------------

class TrayWindowTest : public ::testing::Test {
protected:
    // Starts a real server before each test. Everything the module reads has to be on disk before
    // DataModuleCreate, and a failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        // Port 0 lets the system pick a free port, so tests can run beside each other or beside a
        // real server. Whoever wants to connect has to ask BoundPort(), since the setting stays 0.
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
        // One listener named System, switched off: enough for the listeners dialog to have a row,
        // without that listener being enabled during the tests.
        dir.write(QStringLiteral("Data/listeners.cfg"),
                  R"({"version":"1","name":"PN Listeners","listeners":[{"TPnListenerSystem":{"name":"System","enabled":false}}]})");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.programPath = kProgram;
        options.autostartConfigHome = config.path();
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
    }
    // The windows keep a reference to the module. They are locals of the test body and so are gone
    // by the time this runs; a window kept as a fixture member would have to be reset first.
    void TearDown() override { module.reset(); }

    // Makes a new window over the shared module, and a test may hold several at once. The default
    // is no tray icon; with true the icon is made, and closing then hides the window where it
    // otherwise minimises it.
    std::unique_ptr<TMainForm> window(std::optional<bool> tray = false)
    {
        TMainForm::Options options;
        options.programDir = dir.path();
        options.useTray = tray;
        return std::make_unique<TMainForm>(*module, options);
    }
    QString log() const { return QString::fromUtf8(dir.read(QStringLiteral("Data/app_log.txt"))); }

    pntest::TempDir dir, config;
    std::unique_ptr<TAppServerModule> module;
};

TEST_F(TrayWindowTest, TextsAndLabels)
{
    auto w = window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Panelon Server"));
    EXPECT_EQ(w->lab_version->text(), QStringLiteral("Version: 1.1.5"));
    // The port devices reach, not the setting (0: any free port).
    EXPECT_EQ(w->lab_host->text(), QStringLiteral("IP: ") + TAppServerModule::LocalIpAddress() + QStringLiteral("   Port: ")
                                       + QString::number(module->TcpServer()->BoundPort()));
    EXPECT_EQ(w->size(), QSize(895, 141));
    QStringList shown;
    for (TPnHoverLabel *l : {w->lab_mapping, w->lab_plugins, w->lab_editor, w->lab_ui_manager, w->lab_listners,
                             w->lab_settings, w->lab_exit})
        if (!l->isHidden())
            shown << l->text();
    // No designer beside the server: its label is hidden; Plugins is offered.
    EXPECT_EQ(shown.join(u','), QStringLiteral("Mapping,Plugins,UI Manager,Listeners,Settings,Shutdown"));
    EXPECT_EQ(w->menu_manager->text(), QStringLiteral("Ui Manager"));
    EXPECT_EQ(w->menu_exit->text(), QStringLiteral("Exit"));
    EXPECT_EQ(w->TrayIconApp, nullptr);

    auto tray = window(true);
    ASSERT_NE(tray->TrayIconApp, nullptr);
    EXPECT_EQ(tray->TrayIconApp->toolTip(), QStringLiteral("Panelon Server"));
    EXPECT_EQ(tray->TrayIconApp->contextMenu(), tray->PopupMenuTray);
}

TEST_F(TrayWindowTest, CommandsOpenTheirWindows)
{
    auto w = window();
    w->show();
    // Each way to open a dialog is paired with the class that has to appear. Ui Manager is listed
    // twice because both the label and the tray menu lead to it.
    struct Case {
        const char *command;
        std::function<void()> trigger;
        const char *dialogClass;
    } cases[] = {
        {"UI Manager label", [&] { click(w->lab_ui_manager); }, "TUiManagerForm"},
        {"tray menu Ui Manager", [&] { w->menu_manager->trigger(); }, "TUiManagerForm"},
        {"Settings", [&] { click(w->lab_settings); }, "TSettingsForm"},
        {"Mapping", [&] { click(w->lab_mapping); }, "TMappingForm"},
        {"Listeners", [&] { click(w->lab_listners); }, "TListnerEditForm"},
        {"Plugins", [&] { click(w->lab_plugins); }, "TPluginManagerForm"},
        {"logo", [&] { click(w->Image_logo); }, "TTextInputForm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        QString opened;
        // Waits for any QDialog and takes the class name from its meta object, so a wrong dialog
        // is reported by name and still gets closed. If none opens, the name stays empty and the
        // comparison fails.
        whenShown<QDialog>([&](QDialog *d) {
            opened = QString::fromLatin1(d->metaObject()->className());
            d->reject();
        });
        c.trigger();
        EXPECT_EQ(opened, QString::fromLatin1(c.dialogClass));
    }
}

TEST_F(TrayWindowTest, ListenersManagerShowsTheServersListeners)
{
    auto w = window();
    QStringList rows;
    whenShown<TListnerEditForm>([&](TListnerEditForm *f) {
        // Goes through RowListener instead of the row text, so the link from a row to the server's
        // listener object is tested as well as the number of rows.
        for (int i = 0; i < f->ListBoxListners->count(); ++i)
            rows << f->RowListener(i)->Name();
        click(f->lab_close);
    });
    click(w->lab_listners);
    EXPECT_EQ(rows, QStringList{QStringLiteral("System")});
}

TEST_F(TrayWindowTest, ClosingTheListenersManagerTellsOfEditsTheSaveWillNotKeep)
{
    // A listeners.cfg the server could not read is kept as it was at the
    // end: edits made meanwhile are told when the manager closes, while a
    // box can still be seen, not at shutdown when none can.
    module.reset();
    // Cut off in the middle of the second listener. The first one is complete on its own, but the
    // text as a whole is not valid JSON.
    const QByteArray broken = R"({"listeners":[{"TPnListenerSystem":{"name":"S","enabled":true}},{"TPnList)";
    dir.write(QStringLiteral("Data/listeners.cfg"), broken);
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.notifier = std::make_shared<TMessageBoxNotifier>();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    module = std::make_unique<TAppServerModule>(std::move(options));
    module->DataModuleCreate();
    auto w = window();

    // Counts the open message boxes whose text begins this way. Only the start is compared, as the
    // reason follows it, and other boxes, such as one about the unreadable file, are not counted.
    auto boxesSaying = [](const QString &start) {
        int n = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible() && box->text().startsWith(start))
                ++n;
        return n;
    };
    const QString lost = QStringLiteral("The changes made to the listeners are not saved: ");
    // The pass without an edit has to come first. The box from the second pass stays open until
    // the end of the test, so in the other order it would be counted in the pass that expects
    // none.
    for (bool edit : {false, true}) {
        whenShown<TListnerEditForm>([&](TListnerEditForm *f) {
            if (edit)
                module->Listeners()->AddNew(1);
            click(f->lab_close);
        });
        click(w->lab_listners);
        EXPECT_EQ(boxesSaying(lost), edit ? 1 : 0) << "edit: " << edit;
    }
    EXPECT_EQ(dir.read(QStringLiteral("Data/listeners.cfg")), broken);
    // These boxes belong to the application, not to this test's window, and another test in this
    // program counts the visible ones. Left open they could spoil that count.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(top))
            top->close();
}

TEST_F(TrayWindowTest, SettingsSaveAndMappingOkApplyTheSettingsAtOnce)
{
    auto w = window();
    ASSERT_FALSE(module->BlockKey());
    whenShown<TSettingsForm>([](TSettingsForm *f) {
        f->cb_block->setChecked(true);
        f->e_port->setText(QStringLiteral("6001"));
        click(f->btn_save);
    });
    click(w->lab_settings);
    EXPECT_TRUE(module->BlockKey());
    // Devices still reach the old port; the new one applies at the next start.
    EXPECT_TRUE(w->lab_host->text().endsWith(QStringLiteral("   Port: ") + QString::number(module->TcpServer()->BoundPort())
                                             + QStringLiteral("   (port 6001 from the next start)")))
        << w->lab_host->text().toStdString();

    // The mapping dialog's OK re-reads setup.ini as well.
    dir.write(QStringLiteral("Data/setup.ini"), "[SERVER]\r\nBLOCKKEY=0\r\n[TCP]\r\nPORT=0\r\n");
    whenShown<TMappingForm>([](TMappingForm *f) { click(f->lab_close); });
    click(w->lab_mapping);
    EXPECT_FALSE(module->BlockKey());
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("Data/mapping.cfg"))));
}

// Without a server key the window says that any host may log in, as long
// as setup.ini holds none: re-read after the settings or the mapping.
TEST_F(TrayWindowTest, WithoutAServerKeyTheWindowSaysAnyHostCanLogIn)
{
    auto w = window();
    // Needed for the checks below: isVisible() is true only if the window itself is shown,
    // whatever state the label is in.
    w->show();
    EXPECT_TRUE(w->lab_no_key->isVisible());
    EXPECT_EQ(w->lab_no_key->text(), QStringLiteral("No server key: any host on the network can log in and type on this computer"));

    dir.write(QStringLiteral("Data/setup.ini"), "[SERVER]\r\nSERVERKEY=k3y\r\n[TCP]\r\nPORT=0\r\n");
    whenShown<TMappingForm>([](TMappingForm *f) { click(f->lab_close); });
    click(w->lab_mapping);
    EXPECT_FALSE(w->lab_no_key->isVisible());

    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    // Save does not add a SERVERKEY, so the file still has none when the window reads it again,
    // and the warning comes back.
    whenShown<TSettingsForm>([](TSettingsForm *f) { click(f->btn_save); });
    click(w->lab_settings);
    EXPECT_TRUE(w->lab_no_key->isVisible());
    // Beside the logo, clear of the address and the version.
    const QRect warning(w->lab_no_key->mapTo(w.get(), QPoint()), w->lab_no_key->size());
    for (QWidget *other : {static_cast<QWidget *>(w->lab_host), static_cast<QWidget *>(w->lab_version),
                           static_cast<QWidget *>(w->Image_logo)})
        EXPECT_FALSE(warning.intersects(QRect(other->mapTo(w.get(), QPoint()), other->size()))) << other->objectName().toStdString();
    EXPECT_TRUE(w->rect().contains(warning));
}

TEST_F(TrayWindowTest, CloseAndMinimiseOnlyHideAndExitEndsTheProgram)
{
    auto w = window(true);
    QSignalSpy exits(w.get(), &TMainForm::programExit);
    w->show();
    // close() returning false means the close event was refused: the window hid itself instead,
    // and ExitRequested stays false because nobody asked for the end.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(w->ExitRequested);

    // A double click brings it back, and so does a single click: trays of
    // the StatusNotifier kind report nothing else.
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger}) {
        SCOPED_TRACE(int(reason));
        emit w->TrayIconApp->activated(reason);
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized());
        w->showMinimized();
        // Minimising turns into hiding only once the window handles its state change, so this
        // waits up to two seconds instead of looking at once.
        EXPECT_TRUE(pntest::waitUntil([&] { return w->isHidden(); }, 2000));
    }
    // The loop ends with the window hidden. It is brought back so that the check after Exit shows
    // that Exit hid it.
    emit w->TrayIconApp->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w->isVisible());
    // Four returns from the tray's point of view, closing, minimising and showing, must not have
    // asked for the end even once; the first signal has to come from the menu below.
    EXPECT_EQ(exits.count(), 0);

    w->menu_exit->trigger();
    EXPECT_TRUE(w->ExitRequested);
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(exits.count(), 1);

    // Shutdown does the same.
    auto other = window(true);
    QSignalSpy otherExits(other.get(), &TMainForm::programExit);
    other->show();
    click(other->lab_exit);
    EXPECT_EQ(otherExits.count(), 1);

    // Without a tray the window could not come back once hidden: it minimises.
    auto plain = window(false);
    QSignalSpy plainExits(plain.get(), &TMainForm::programExit);
    plain->show();
    EXPECT_FALSE(plain->close());
    EXPECT_FALSE(plain->isHidden());
    EXPECT_TRUE(plain->isMinimized());
    EXPECT_EQ(plainExits.count(), 0);
}

TEST_F(TrayWindowTest, TerminationSignalEndsTheProgramThoughTheWindowRefusesToClose)
{
    auto w = window(true);
    w->show();
    // Has to exist before the signal is raised: by default SIGTERM would kill the whole test
    // program.
    pn::TProgramEnd end(QStringLiteral("test"));
    end.setSteps({});
    // Raised from a timer so that it arrives while end.exec() is already running its loop, not
    // before.
    QTimer::singleShot(20, [] { std::raise(SIGTERM); });
    QTimer guard;
    guard.setSingleShot(true);
    // A way out if the signal is not noticed: after five seconds the loop ends with 7, so the
    // check for 0 fails instead of the test hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(end.exec(), 0);
    EXPECT_FALSE(w->isHidden()); // nobody asked it to close
}

TEST(TrayWindowPortTaken, TheBoxShowsTheErrorAndTheWindowSaysItIsNotListening)
{
    pntest::TempDir dir, config;
    QTcpServer squatter;
    // Holds a free port for the whole test and puts its number into setup.ini, so the server's own
    // attempt to listen there has to fail. The start itself is what is tested, hence no fixture
    // that expects a running server.
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=" + QByteArray::number(squatter.serverPort()) + "\r\n");
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.autostartConfigHome = config.path();
    // The notifier is handed over before start-up, because the error to be shown arises inside
    // DataModuleCreate.
    options.notifier = std::make_shared<TMessageBoxNotifier>();
    TAppServerModule module(std::move(options));
    module.DataModuleCreate();
    ASSERT_FALSE(module.TcpServer()->Active());

    // Shown without holding start-up up: the box is there once start-up returned.
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::number(squatter.serverPort()))) << box->text().toStdString();
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_FALSE(box->isModal());
    TMainForm::Options windowOptions;
    windowOptions.programDir = dir.path();
    windowOptions.useTray = false;
    TMainForm window(module, windowOptions);
    EXPECT_EQ(window.lab_host->text(), QStringLiteral("IP: ") + TAppServerModule::LocalIpAddress() + QStringLiteral("   Port: ")
                                           + QString::number(squatter.serverPort()) + QStringLiteral("   (not listening)"));
    // The same error again while its box is open opens no second one.
    module.Notifier().ShowError(box->text());
    int boxes = 0;
    // Each visible message box adds one, since the condition converts to 1 or 0.
    for (QWidget *w : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox *>(w) && w->isVisible();
    EXPECT_EQ(boxes, 1);
    // Closed before the last part, so that any box counted there can only be a new one.
    box->close();
    EXPECT_TRUE(QString::fromUtf8(dir.read(QStringLiteral("Data/app_log.txt"))).contains(QStringLiteral("[ERROR] ")));

    // Once the program ends no box is opened (its display may be gone):
    // the log still has what is said.
    static_cast<TMessageBoxNotifier &>(module.Notifier()).StopBoxes();
    module.Notifier().ShowError(QStringLiteral("said while ending"));
    boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox *>(w) && w->isVisible();
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(QString::fromUtf8(dir.read(QStringLiteral("Data/app_log.txt"))).contains(QStringLiteral("said while ending")));
}

TEST_F(TrayWindowTest, UiEditorStartsTheDesignerWithoutArguments)
{
    const QString marker = dir.file(QStringLiteral("started.txt"));
    dir.write(QStringLiteral("PnDesigner"),
              QStringLiteral("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(marker).toUtf8());
    // The script has to be in place and executable before the window is made, as the test expects
    // the editor label to be offered from the start.
    QFile::setPermissions(dir.file(QStringLiteral("PnDesigner")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto w = window();
    ASSERT_FALSE(w->lab_editor->isHidden());
    click(w->lab_editor);
    ASSERT_TRUE(pntest::waitUntil([&] { return QFile::exists(marker); }, 10000));
    EXPECT_EQ(dir.read(QStringLiteral("started.txt")), QByteArray("0|"));

    // Gone since the window opened: a click does nothing.
    QFile::remove(marker);
    QFile::remove(dir.file(QStringLiteral("PnDesigner")));
    click(w->lab_editor);
    // Expects the wait to run out: 300 ms pass without the marker coming back. The old marker was
    // removed above, otherwise it would be found at once.
    EXPECT_FALSE(pntest::waitUntil([&] { return QFile::exists(marker); }, 300));
}

TEST_F(TrayWindowTest, BuiltServerFindsTheBuiltDesignerBesideIt)
{
    TMainForm::Options options;
    options.programDir = QStringLiteral(PN_SERVER_DIR);
    TMainForm w(*module, options);
    EXPECT_FALSE(w.lab_editor->isHidden());
    // The very program built, seen from the server's folder (its data folder
    // is chosen from there too).
    const QFileInfo beside(w.DesignerProgram());
    EXPECT_EQ(beside.absolutePath(), QFileInfo(QStringLiteral(PN_SERVER_DIR)).absoluteFilePath());
    // stat follows symbolic links, so the comparison below would also hold for a link. This check
    // is what rules one out.
    EXPECT_FALSE(beside.isSymLink());
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(beside.filePath()).constData(), &a), 0);
    ASSERT_EQ(::stat(PN_DESIGNER_PROGRAM, &b), 0);
    // An inode number is unique only within one file system, so the device is compared too; both
    // equal means the two paths name the same file, for example through a hard link.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
}

TEST_F(TrayWindowTest, TestSendReachesDevicesOnlyWithText)
{
    pntest::PanelTestClient device(quint16(module->TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    auto w = window();
    // First a text that must arrive as a command, then an empty one that must send nothing.
    for (const QString &typed : {QStringLiteral("PAGE 2"), QString()}) {
        whenShown<TTextInputForm>([typed](TTextInputForm *f) {
            f->e_input->setText(typed);
            click(f->btn_ok);
        });
        click(w->Image_logo);
        if (typed.isEmpty()) {
            // Absence can only be shown by waiting: the device must receive nothing for 400 ms.
            EXPECT_TRUE(device.quietFor(400));
        } else {
            std::optional<pn::TPnFrame> frame;
            // The frame is stored from inside the condition, so it is still at hand once the wait
            // ends. If the wait runs out it stays empty, and the ASSERT stops the test before it
            // is used.
            pntest::waitUntil([&] { return (frame = device.readFrameOfType(MSG_COMMAND, 10)).has_value(); });
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->payload, typed.toUtf8());
        }
    }
}

// ---------------------------------------------------------------------------

// A package holding the entries as given.
void writeZip(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    // The ASSERT lines leave only this helper, not the calling test, which goes on and then fails
    // on the missing package.
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    for (const auto &[name, data] : entries) {
        // Buffers are read at close; the entries outlive it.
        zip_source_t *src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(zip, name.constData(), src, ZIP_FL_ENC_RAW), 0) << zip_strerror(zip);
    }
    // libzip writes the archive here and not earlier, so a write error shows up only in this
    // result.
    ASSERT_EQ(zip_close(zip), 0);
}

// Works on a plug-in manager of its own, without a server. Three plug-ins share one sample library
// and differ in folder and manifest name: folder alpha is listed as ALPHA, which lets a test tell
// the folder from the shown name.
class PluginsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PnLog().setFileName(dir.file(QStringLiteral("log.txt")));
        QDir(dir.path()).mkpath(QStringLiteral("plugins"));
        QDir(dir.path()).mkpath(QStringLiteral("outside"));
        for (const char *name : {"alpha", "beta", "gamma"})
            pntest::installPlugin(plugins(), QString::fromLatin1(name), pntest::samplePluginPath(),
                                  pntest::sampleManifest(QString::fromLatin1(name).toUpper()));
        manager = std::make_unique<TPluginManager>(plugins());
        // Makes sure all three loaded; the tests count from this number.
        ASSERT_EQ(manager->Count(), 3);
    }
    void TearDown() override
    {
        manager.reset();
        PnLog().setFileName(QString());
    }
    QString plugins() const { return dir.file(QStringLiteral("plugins")); }
    // One string per row, name and version joined by a bar, such as "BETA|Version: 2.0", so whole
    // lists can be compared in one go.
    static QStringList rows(const TPluginManagerForm &f)
    {
        QStringList out;
        for (int i = 0; i < f.ListViewPL->topLevelItemCount(); ++i)
            out << f.ListViewPL->topLevelItem(i)->text(0) + u'|' + f.ListViewPL->topLevelItem(i)->text(1);
        return out;
    }
    static void selectRow(TPluginManagerForm *f, const QString &name)
    {
        const auto found = f->ListViewPL->findItems(name, Qt::MatchExactly, 0);
        // Asks for exactly one match, so a doubled row is noticed and first() is not called on an
        // empty list.
        ASSERT_EQ(found.size(), 1);
        f->ListViewPL->setCurrentItem(found.first());
    }
    // Arms the reply to the next question and keeps its title and text, joined by a bar, in
    // *asked. It must be called before the click that raises the question, and asked has to live
    // until then.
    static void answer(bool yes, QString *asked)
    {
        whenShown<TQuestionForm>([yes, asked](TQuestionForm *q) {
            *asked = q->windowTitle() + u'|' + q->lab_message->text();
            click(yes ? q->btn_ok : q->btn_cancel);
        });
    }
    // Arms the next file dialog: an empty path stands for Cancel, any other path is selected and
    // accepted.
    static void choose(const QString &path)
    {
        whenShown<QFileDialog>([path](QFileDialog *d) {
            if (path.isEmpty())
                return d->reject();
            d->selectFile(path);
            // QFileDialog declares accept() as protected, while in QDialog it is public. Calling
            // it through the base still runs the QFileDialog version, as it is virtual.
            static_cast<QDialog *>(d)->accept();
        });
    }

    pntest::TempDir dir;
    std::unique_ptr<TPluginManager> manager;
};

TEST_F(PluginsDialogTest, ListsDeletesAndAddsPackages)
{
    const QByteArray library = [] {
        QFile f(pntest::samplePluginPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The lambda above gives an empty array if the sample library cannot be read; stopping here
    // avoids a confusing failure later, when the package would not load.
    ASSERT_FALSE(library.isEmpty());
    const QString clock = dir.file(QStringLiteral("outside/clock.zip"));
    writeZip(clock, {{"manifest.cfg", pntest::sampleManifest(QStringLiteral("Clock"))}, {"libsample.so", library}});
    const QString evil = dir.file(QStringLiteral("outside/evil.zip"));
    // The second entry climbs two folders up. Unpacked in plugins/evil it would land as
    // escaped.txt beside the plugins folder, which is where the check near the end looks for it.
    writeZip(evil, {{"manifest.cfg", "{}"}, {"../../escaped.txt", "x"}});

    TPluginManagerForm form(manager.get(), plugins());
    QString asked, warning;
    // The lists are taken while the dialog is open, one after each action, and compared after it
    // has closed.
    QStringList afterNo, afterYes, afterCancel, afterEvil, afterAdd;
    whenShown<TPluginManagerForm>([&](TPluginManagerForm *f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Plugins"));
        QStringList sorted = rows(*f);
        sorted.sort();
        EXPECT_EQ(sorted, (QStringList{QStringLiteral("ALPHA|Version: 2.0"), QStringLiteral("BETA|Version: 2.0"), QStringLiteral("GAMMA|Version: 2.0")}));

        selectRow(f, QStringLiteral("BETA"));
        answer(false, &asked);
        click(f->btn_delete_plugin);
        afterNo = rows(*f);

        selectRow(f, QStringLiteral("BETA"));
        answer(true, &asked);
        click(f->btn_delete_plugin);
        afterYes = rows(*f);

        choose(QString());
        click(f->btn_add_plugin);
        afterCancel = rows(*f);

        choose(evil);
        // Armed together with the file dialog, since both appear during the one click below: first
        // the choice of the package, then the warning.
        whenShown<QMessageBox>([&](QMessageBox *box) {
            warning = box->text();
            box->accept();
        });
        click(f->btn_add_plugin);
        afterEvil = rows(*f);

        choose(clock);
        click(f->btn_add_plugin);
        afterAdd = rows(*f);
        click(f->btn_close);
    });
    EXPECT_TRUE(form.Execute());

    // Holds the question from the second deletion, as each answer overwrites the text.
    EXPECT_EQ(asked, QStringLiteral("Delete|Delete BETA"));
    EXPECT_EQ(afterNo.size(), 3);
    EXPECT_FALSE(afterYes.contains(QStringLiteral("BETA|Version: 2.0")));
    EXPECT_EQ(afterYes.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("plugins/beta"))));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("plugins/alpha/manifest.cfg"))));
    EXPECT_EQ(afterCancel, afterYes);

    EXPECT_FALSE(warning.isEmpty());
    EXPECT_EQ(afterEvil, afterYes);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("escaped.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("plugins/evil"))));

    // The new row comes last and the others keep their order. Comparing with the sum of both lists
    // checks the order as well as the content.
    EXPECT_EQ(afterAdd, afterYes + QStringList{QStringLiteral("Clock|Version: 2.0")});
    // The folder takes its name from the package, clock.zip giving clock, and not from the
    // manifest's Clock.
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("plugins/clock/libsample.so"))));
    // Three at the start, less BETA, plus Clock. The manager itself has followed the dialog, not
    // just the list on the screen.
    EXPECT_EQ(manager->Count(), 3);
}

TEST_F(PluginsDialogTest, APackageThatIsNoPluginIsRefusedInWordsAndLeavesNothingBehind)
{
    struct Case {
        const char *file;
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        const char *said;
    };
    // Three ways to fail: no manifest at all, a manifest one folder too deep, and a manifest at
    // the right place naming a library the package does not hold. The first two are told apart
    // from the third by their message.
    const std::vector<Case> cases = {
        {"clock.zip", {{"libsample.so", "not even a library"}, {"readme.txt", "hello"}},
         "clock.zip is not a plug-in: it has no manifest"},
        {"nested.zip", {{"nested/manifest.cfg", pntest::sampleManifest(QStringLiteral("Deep"))}},
         "nested.zip is not a plug-in: it has no manifest"},
        {"broken.zip", {{"manifest.cfg", R"({"Name":"Broken","File":"missing.so"})"}},
         "broken.zip did not load as a plug-in, so it was not kept; the log says why"},
    };
    // Hidden entries are included so that a temporary folder left from unpacking would show up in
    // the comparison after each case.
    const QStringList before = QDir(plugins()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString package = dir.file(QStringLiteral("outside/") + QString::fromLatin1(c.file));
        writeZip(package, c.entries);
        // A new dialog for each case over the same manager, so something left by one case would
        // also appear in the list of the next.
        TPluginManagerForm form(manager.get(), plugins());
        QString warning;
        QStringList shown, after;
        whenShown<TPluginManagerForm>([&](TPluginManagerForm *f) {
            shown = rows(*f);
            choose(package);
            whenShown<QMessageBox>([&](QMessageBox *box) {
                warning = box->text();
                box->accept();
            });
            click(f->btn_add_plugin);
            after = rows(*f);
            click(f->btn_close);
        });
        form.Execute();
        EXPECT_EQ(warning, QString::fromUtf8(c.said));
        EXPECT_EQ(after, shown);
        EXPECT_EQ(QDir(plugins()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
    EXPECT_EQ(manager->Count(), 3);
}

TEST_F(PluginsDialogTest, WithoutAHostTheListIsEmptyAndAddChangesNothing)
{
    // Without a manager the dialog still has to open and close: the list is empty although the
    // plugins folder holds three, and adding ends in a warning with no folder made.
    TPluginManagerForm form(nullptr, plugins());
    const QString clock = dir.file(QStringLiteral("outside/clock.zip"));
    writeZip(clock, {{"manifest.cfg", pntest::sampleManifest(QStringLiteral("Clock"))}});
    QString warning;
    whenShown<TPluginManagerForm>([&](TPluginManagerForm *f) {
        EXPECT_EQ(f->ListViewPL->topLevelItemCount(), 0);
        choose(clock);
        whenShown<QMessageBox>([&](QMessageBox *box) {
            warning = box->text();
            box->accept();
        });
        click(f->btn_add_plugin);
        f->close();
    });
    form.Execute();
    EXPECT_FALSE(warning.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("plugins/clock"))));
}

} // namespace
