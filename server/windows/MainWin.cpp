/*
 * Builds the server's main bar window and two modal dialogs, one for settings and one for
 * plug-ins. The bar's labels and the tray menu lead to handlers that create a dialog on the stack,
 * run it and, for settings and mapping, have the module read its settings again once the dialog
 * reports success. Closing the bar only hides or minimises it until menu_exitClick sets
 * ExitRequested; after that closeEvent lets the close through and emits programExit. The settings
 * dialog works straight on setup.ini and reaches autorun through two callbacks, while the plug-in
 * dialog rebuilds its list from the manager after an add or a confirmed delete.
 */
#include "server/windows/MainWin.h"

#include "server/windows/AskQuestion.h"
#include "server/windows/ListnerManagerWin.h"
#include "server/windows/MappingForm.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"
#include "server/windows/UiManagerWin.h"

#include "server/core/IniFile.h"
#include "server/core/MainModuleWin.h"
#include "server/core/MessageTypes.h"
#include "server/core/PluginManagerObj.h"
#include "server/core/PluginPackage.h"
#include "server/core/PnTcpServer.h"
#include "server/core/ServerLog.h"


#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("Panelon Server");

using pn::serverlook::arialPixels;

// The program has no picture files of its own: its icon and logo are drawn.
QPixmap programPicture(int size)
{
    // The shape scales with size: at 60 the corner radius is 60 / 6 = 10 and the letters get font
    // size 30, so the logo and the 64 pixel icon keep the same proportions.
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels. Without this fill the corners outside the rounded
    // square would show them.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0xB7, 0xB7));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    p.setPen(Qt::white);
    QFont f = arialPixels(size / 2, true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Pn"));
    return pixmap;
}

QPixmap logoPicture()
{
    QPixmap pixmap(300, 80);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon covers x and y from 10 to 69 of the 80 pixel high picture. The word starts at 84, a
    // gap of 14, and its box of 216 ends exactly at the right edge, 84 + 216 = 300.
    p.drawPixmap(10, 10, programPicture(60));
    p.setPen(QColor(0xEE, 0xEF, 0xBE));
    p.setFont(arialPixels(34, true));
    p.drawText(QRect(84, 0, 216, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Panelon"));
    return pixmap;
}

// The colour has to be in a form QColor can parse from text, such as "#151B20". The text colour is
// the same for each widget styled here.
void styleBackground(QWidget *w, const QString &name, const char *colour)
{
    w->setObjectName(name);
    pn::look::paintArea(w, QColor(QLatin1String(colour)), pn::serverlook::kText);
}

} // namespace

// ---------------------------------------------------------------------------
// Tray window

TMainForm::TMainForm(TAppServerModule &module, Options options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_module(module),
      m_programDir(options.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.programDir),
      m_startPort(module.Port())
{
    // The first window of the program: the look is set here, once, for all
    // the windows and dialogs that it leads to.
    pn::serverlook::applyServerLook();
    // By now m_startPort holds the port setting as it was at construction. HostText() compares
    // later values with it, so it must not be updated when the settings are read again.
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(programPicture(64)));
    setFixedSize(895, 141);
    setFont(arialPixels(13));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel_Menu = new QWidget(this);
    styleBackground(Panel_Menu, QStringLiteral("Panel_Menu"), "#151B20");
    Panel_Menu->setFixedHeight(51);
    auto *bar = new QHBoxLayout(Panel_Menu);
    bar->setContentsMargins(8, 9, 8, 8);
    bar->setSpacing(16);
    // The labels are parented to Panel_Menu, so the panel has to exist before the first call.
    // Their height of 34 is what the bar leaves between its margins: 51 - 9 - 8.
    auto label = [this](const char *name, const char *text) {
        auto *l = new TPnHoverLabel(QString::fromLatin1(text), true, Panel_Menu);
        l->setObjectName(QString::fromLatin1(name));
        l->setFixedSize(110, 34);
        l->setFont(arialPixels(16, true));
        return l;
    };
    lab_mapping = label("lab_mapping", "Mapping");
    lab_plugins = label("lab_plugins", "Plugins");
    lab_editor = label("lab_editor", "UI Editor");
    lab_ui_manager = label("lab_ui_manager", "UI Manager");
    lab_listners = label("lab_listners", "Listeners");
    lab_settings = label("lab_settings", "Settings");
    lab_exit = label("lab_exit", "Shutdown");
    // The order in this list is the order on the bar. lab_exit is left out because it goes in
    // after the stretch, which pushes it to the right edge, away from the others.
    for (TPnHoverLabel *l : {lab_mapping, lab_plugins, lab_editor, lab_ui_manager, lab_listners, lab_settings})
        bar->addWidget(l);
    bar->addStretch(1);
    bar->addWidget(lab_exit);
    outer->addWidget(Panel_Menu);

    Panel_Top = new QWidget(this);
    styleBackground(Panel_Top, QStringLiteral("Panel_Top"), "#1F2830");
    auto *top = new QVBoxLayout(Panel_Top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Shape1 = new QWidget(Panel_Top);
    styleBackground(Shape1, QStringLiteral("Shape1"), "#8F8F8F");
    Shape1->setFixedHeight(2);
    top->addWidget(Shape1);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(8, 4, 20, 6);
    Image_logo = new QLabel(Panel_Top);
    Image_logo->setObjectName(QStringLiteral("Image_logo"));
    Image_logo->setPixmap(logoPicture());
    Image_logo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter() watches the logo and turns a left button
    // release into a click.
    Image_logo->installEventFilter(this);
    body->addWidget(Image_logo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    body->addStretch(1);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    lab_host = new QLabel(Panel_Top);
    lab_host->setObjectName(QStringLiteral("lab_host"));
    lab_host->setFont(arialPixels(16));
    lab_version = new QLabel(Panel_Top);
    lab_version->setObjectName(QStringLiteral("lab_version"));
    lab_version->setFont(arialPixels(12));
    lab_no_key = new QLabel(Panel_Top);
    lab_no_key->setObjectName(QStringLiteral("lab_no_key"));
    lab_no_key->setFont(arialPixels(13, true));
    // lab_no_key comes first so that the warning stands above the address and version when it is
    // visible. Plain text keeps characters such as "<" in these strings from being read as markup.
    for (QLabel *l : {lab_no_key, lab_host, lab_version}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setTextFormat(Qt::PlainText);
        QPalette p = l->palette();
        // The warning in the look's red (5.4:1 on the panel).
        p.setColor(QPalette::WindowText, l == lab_no_key ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xEE, 0xEF, 0xBE));
        l->setPalette(p);
        texts->addWidget(l, 0, Qt::AlignRight);
    }
    body->addLayout(texts);
    top->addLayout(body, 1);
    outer->addWidget(Panel_Top, 1);

    // The menu is built even when there is no tray. Its actions are connected further down without
    // a check, so they must exist in both cases.
    PopupMenuTray = new QMenu(this);
    menu_manager = PopupMenuTray->addAction(QStringLiteral("Ui Manager"));
    menu_manager->setObjectName(QStringLiteral("menu_manager"));
    menu_exit = PopupMenuTray->addAction(QStringLiteral("Exit"));
    menu_exit->setObjectName(QStringLiteral("menu_exit"));

    // A set useTray wins over what the desktop reports: true creates the icon and false leaves
    // TrayIconApp null. The other methods test that pointer, not the option, to choose between
    // hiding and minimising.
    if (options.useTray.value_or(QSystemTrayIcon::isSystemTrayAvailable())) {
        TrayIconApp = new QSystemTrayIcon(QIcon(programPicture(64)), this);
        TrayIconApp->setToolTip(kCaption);
        TrayIconApp->setContextMenu(PopupMenuTray);
        // Trays of the StatusNotifier kind report a single click only, never a
        // double click: either one brings the window back.
        connect(TrayIconApp, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                TrayIconAppDblClick();
        });
        TrayIconApp->show();
    }

    // The tray menu and the bar share the same handlers, so a change to exit or to the UI Manager
    // takes effect in both places.
    connect(lab_exit, &TPnHoverLabel::clicked, this, [this] { menu_exitClick(); });
    connect(menu_exit, &QAction::triggered, this, [this] { menu_exitClick(); });
    connect(lab_ui_manager, &TPnHoverLabel::clicked, this, [this] { btn_managerClick(); });
    connect(menu_manager, &QAction::triggered, this, [this] { btn_managerClick(); });
    connect(lab_settings, &TPnHoverLabel::clicked, this, [this] { btn_settingsClick(); });
    connect(lab_editor, &TPnHoverLabel::clicked, this, [this] { btn_editorClick(); });
    connect(lab_mapping, &TPnHoverLabel::clicked, this, [this] { lab_mappingClick(); });
    connect(lab_listners, &TPnHoverLabel::clicked, this, [this] { lab_listnersClick(); });
    connect(lab_plugins, &TPnHoverLabel::clicked, this, [this] { btn_pluginsClick(); });

    // This comes after the widgets are built, because it writes into the labels and hides
    // lab_editor when needed.
    FormCreate();
    // Centres the window in the area left free by task bars. With a free area of 1920 x 1040 at
    // the origin its centre is (959, 519), the window's own is (447, 70), and the window moves to
    // (512, 449).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm() = default;

QString TMainForm::DesignerProgram() const
{
    return QDir(m_programDir).filePath(QStringLiteral("PnDesigner"));
}

QString TMainForm::HostText() const
{
    // The port devices reach now; a port saved since applies at the next start.
    const TPnTcpServer *tcp = m_module.TcpServer();
    // While the server listens, the bound port is shown; otherwise the port it was started with.
    // Started on 5577 with 5600 saved since, the text ends in "Port: 5577   (port 5600 from the
    // next start)", and with no listener in "(not listening; port 5600 from the next start)".
    const bool listening = tcp && tcp->Active();
    const int port = listening ? tcp->BoundPort() : m_startPort;
    QString text = QStringLiteral("IP: ") + TAppServerModule::LocalIpAddress() + QStringLiteral("   Port: ")
        + QString::number(port);
    QStringList notes;
    if (!listening)
        notes << QStringLiteral("not listening");
    // Port() follows the settings when they are read again, while m_startPort stays fixed, so the
    // note also goes away when the user saves the old port back.
    if (m_module.Port() != m_startPort)
        notes << QStringLiteral("port %1 from the next start").arg(m_module.Port());
    if (!notes.isEmpty())
        text += QStringLiteral("   (") + notes.join(QStringLiteral("; ")) + u')';
    return text;
}

// Called at start and again after the settings or mapping dialog made the module read its
// settings, so the warning follows the key the module holds now.
void TMainForm::showKeyState()
{
    lab_no_key->setText(TAppServerModule::NoServerKeyText());
    lab_no_key->setVisible(m_module.ServerKey().isEmpty());
}

void TMainForm::FormCreate()
{
    showKeyState();
    lab_host->setText(HostText());
    lab_version->setText(QStringLiteral("Version: ") + TAppServerModule::ServerVersion());
    // The label is left out when the designer isn't installed beside the server. This is looked up
    // once here; btn_editorClick() checks again, as the file can disappear while the server runs.
    lab_editor->setVisible(QFileInfo(DesignerProgram()).isFile());
}

// Shared way out for a refused close. With a tray icon the window vanishes from the task bar too,
// and TrayIconAppDblClick() is what brings it back.
void TMainForm::hideToTray()
{
    if (TrayIconApp) {
        hide();
    } else if (!isMinimized()) {
        // Hidden with no tray icon the window could never come back.
        showMinimized();
    }
}

// A close that did not come through menu_exitClick() is refused and turned into hiding.
// programExit is emitted only on the accepted path, so whoever listens to it never sees a mere
// hide.
void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!ExitRequested) {
        event->ignore();
        hideToTray();
        return;
    }
    event->accept();
    emit programExit();
}

void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only a change into the minimised state of a window that is still shown counts. A restore
    // also arrives as WindowStateChange and must not send the window to the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        ApplicationEvents1Minimize();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the handling of this release. Other events and other mouse buttons go on
    // to the label as usual.
    if (watched == Image_logo && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Image_logoClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::ApplicationEvents1Minimize()
{
    // Later, not inside the state change: showMinimized() shows the window
    // again right after it.
    if (TrayIconApp)
        QMetaObject::invokeMethod(this, [this] {
            // The state is tested again because the user may have restored the window between the
            // queuing and this call. Passing this as the context drops the call if the window is
            // destroyed first.
            if (isMinimized())
                hide();
        }, Qt::QueuedConnection);
}

void TMainForm::TrayIconAppDblClick()
{
    // showNormal() covers both a hidden and a minimised window. Raising and activating are
    // separate steps, since a window that is shown again can still lie behind others or lack the
    // keyboard focus.
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::menu_exitClick()
{
    // The flag has to be set before close(), because close() runs closeEvent() before it returns
    // and would otherwise only hide the window. Qt delivers the close event to a hidden window as
    // well, so this works from the tray.
    ExitRequested = true;
    close();
}

void TMainForm::btn_managerClick()
{
    // Here and in the other handlers exceptions stop at the slot and go to the log, since Qt does
    // not support exceptions passing through its event loop.
    try {
        TUiManagerForm form(m_module.DataFolder(), m_programDir, this);
        form.Execute();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[UI Manager] "), e);
    }
}

void TMainForm::btn_settingsClick()
{
    try {
        // The dialog gets autorun as two callbacks and so needs no knowledge of the module. They
        // capture this, which is fine because the dialog lives only inside this call.
        TSettingsForm form(
            m_module.DataFolder(), [this](bool enabled) { m_module.SetAutorun(enabled); },
            [this] { return m_module.AutorunEnabled(); }, this);
        if (form.Execute()) {
            // Reading comes first, as HostText() and showKeyState() both ask the module for its
            // current values. After Close nothing is read again, because the dialog left setup.ini
            // untouched.
            m_module.ReadSettings();
            lab_host->setText(HostText());
            showKeyState();
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Settings] "), e);
    }
}

void TMainForm::btn_editorClick()
{
    const QString program = DesignerProgram();
    // A missing program ends the call quietly. A program that is there but fails to start is
    // logged below.
    if (!QFileInfo(program).isFile())
        return;
    // Started directly, with no arguments and no shell in between.
    if (!QProcess::startDetached(program, {}, m_programDir))
        LogError(QStringLiteral("[UI Editor] "), QStringLiteral("could not start ") + program);
}

void TMainForm::lab_mappingClick()
{
    try {
        TMappingForm form(&m_module, this);
        // True means that mapping.cfg was written, so the module can load it now. On any other way
        // out the edits are dropped and the live map stays as it is.
        if (form.Execute(m_module.DataFolder())) {
            m_module.ReadSettings(); // also reloads the live controller map
            showKeyState();
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Mapping] "), e);
    }
}

void TMainForm::lab_listnersClick()
{
    try {
        // Without a listener manager there is nothing to edit, so the dialog isn't opened at all.
        if (!m_module.Listeners())
            return;
        TListnerEditForm form(this);
        form.Execute(m_module.Listeners());
        // listeners.cfg is written at each change in the window and when
        // the server ends; what those saves can't keep is told now, while
        // the user can see it.
        m_module.Listeners()->TellSaveProblems();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Listeners] "), e);
    }
}

void TMainForm::btn_pluginsClick()
{
    try {
        // The manager is passed on even when it is null; the dialog then shows an empty list and
        // reports an error on Add.
        TPluginManagerForm form(m_module.PluginManager(), m_module.PluginFolder(), this);
        form.Execute();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[List Plugin] "), e);
    }
}

void TMainForm::Image_logoClick()
{
    try {
        TTextInputForm form(this);
        // Cancelling or confirming an empty box sends nothing.
        if (form.Execute() && !form.InputText().isEmpty())
            m_module.SendText(QString(), MSG_COMMAND, form.InputText(), true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Test Send] "), e);
    }
}

// ---------------------------------------------------------------------------
// Settings dialog

TSettingsForm::TSettingsForm(const QString &dataFolder, std::function<void(bool)> setAutorun,
                             std::function<bool()> autorunEnabled, QWidget *owner)
    : QDialog(owner), m_dataFolder(dataFolder), m_setAutorun(std::move(setAutorun)),
      m_autorunEnabled(std::move(autorunEnabled))
{
    // The controls get their real values in Execute(), not here. The 5577 given to e_port below is
    // only a starting text that Execute() replaces.
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(584, 332);
    setFont(arialPixels(15));
    pn::look::paintArea(this, QColor(0xCE, 0xCE, 0xCE), QColor(0x1F, 0x28, 0x30));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *boxes = new QWidget(this);
    styleBackground(boxes, QStringLiteral("PanelSettings"), "#1F2830");
    auto *column = new QVBoxLayout(boxes);
    column->setContentsMargins(24, 16, 24, 16);
    // The helper also adds the box to the column, so the order of the calls below is the order on
    // screen. It must run after the column layout exists.
    auto check = [boxes, column](const char *name, const char *text) {
        auto *c = new QCheckBox(QString::fromLatin1(text), boxes);
        c->setObjectName(QString::fromLatin1(name));
        column->addWidget(c);
        return c;
    };
    // This desktop starts programs at login, not with Windows.
    cb_autorun = check("cb_autorun", "Start at login");
    cb_debug_log = check("cb_debug_log", "Debug log");
    cb_block = check("cb_block", "Block Key Output");
    cb_sys_info = check("cb_sys_info", "Use system info");
    cb_controller = check("cb_controller", "Controller to key");
    auto *portRow = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("TCP Port"), boxes);
    e_port = new QLineEdit(QStringLiteral("5577"), boxes);
    e_port->setObjectName(QStringLiteral("e_port"));
    e_port->setFixedWidth(120);
    portRow->addWidget(Label1);
    portRow->addWidget(e_port);
    portRow->addStretch(1);
    column->addLayout(portRow);
    column->addStretch(1);
    outer->addWidget(boxes, 1);

    PanelBar = new QWidget(this);
    styleBackground(PanelBar, QStringLiteral("PanelBar"), "#151B20");
    PanelBar->setFixedHeight(65);
    auto *bar = new QHBoxLayout(PanelBar);
    bar->setContentsMargins(16, 8, 16, 8);
    btn_save = new QPushButton(QStringLiteral("Save"), PanelBar);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_close = new QPushButton(QStringLiteral("Close"), PanelBar);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    for (QPushButton *b : {btn_save, btn_close}) {
        // Auto-default is on for push buttons inside a QDialog. Turned off, Enter in the port
        // field does not press Save by accident.
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: #FFFFFF; background: transparent; border: none; }"
                                        "QPushButton:hover { color: #00FFFF; }"
                                        "QPushButton:pressed { color: #00B7B7; }"));
    }
    bar->addWidget(btn_save);
    bar->addStretch(1);
    bar->addWidget(btn_close);
    outer->addWidget(PanelBar);

    // toggled fires for changes made by code as well as by the user, which is why Execute() blocks
    // it while it fills in the box.
    connect(cb_autorun, &QCheckBox::toggled, this, [this] { cb_autorunClick(); });
    connect(btn_save, &QPushButton::clicked, this, [this] { btn_saveClick(); });
    connect(btn_close, &QPushButton::clicked, this, [this] { btn_closeClick(); });
}

QString TSettingsForm::SetupPath() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("setup.ini"));
}

bool TSettingsForm::Execute()
{
    try {
        pn::IniFile ini;
        // A missing or unreadable setup.ini leaves ini empty, so the reads below give their
        // defaults: system info on, the other three boxes off and port 5577. Only the unreadable
        // file is logged.
        if (QFileInfo::exists(SetupPath())) {
            auto loaded = pn::IniFile::load(SetupPath());
            if (loaded)
                ini = std::move(loaded).value();
            else
                LogError(QStringLiteral("[IniFile] "), loaded.error());
        }
        const QString server = QStringLiteral("SERVER");
        cb_debug_log->setChecked(ini.readBool(server, QStringLiteral("DEBUGLOG"), false));
        cb_sys_info->setChecked(ini.readBool(server, QStringLiteral("SYSINFO"), true));
        cb_block->setChecked(ini.readBool(server, QStringLiteral("BLOCKKEY"), false));
        cb_controller->setChecked(ini.readBool(QStringLiteral("CONTROLLER"), QStringLiteral("TOKEY"), false));
        // The port is read as text, so the field shows what the file holds without a conversion to
        // a number and back.
        e_port->setText(ini.readString(QStringLiteral("TCP"), QStringLiteral("PORT"), QStringLiteral("5577")));
        // The box shows whether the entry exists, whatever setup.ini says:
        // ticking it applies at once even when the dialog is left with Close.
        const QSignalBlocker quiet(cb_autorun);
        // With the callback present the AUTORUN key isn't looked at. The signal block ends with
        // this try block, before exec(), so the user's own clicks get through.
        cb_autorun->setChecked(m_autorunEnabled ? m_autorunEnabled()
                                                : ini.readBool(server, QStringLiteral("AUTORUN"), false));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[IniFile] "), e);
    }
    // exec() stands outside the try block, so the dialog still opens with whatever was filled in
    // if reading failed with an exception.
    return exec() == QDialog::Accepted;
}

void TSettingsForm::btn_saveClick()
{
    try {
        const QString path = SetupPath();
        // The file is loaded afresh and only the six keys of this dialog are set in it. Keys that
        // other parts wrote while the dialog was open are therefore kept.
        pn::IniFile ini;
        // Stays true when there is no file yet, so the first Save creates setup.ini from the
        // values on screen.
        bool readable = true;
        if (QFileInfo::exists(path)) {
            auto loaded = pn::IniFile::load(path);
            if (loaded) {
                ini = std::move(loaded).value();
            } else {
                // Writing over a file that could not be read would lose the
                // keys this dialog does not show, the server key among them.
                readable = false;
                LogError(QStringLiteral("[IniFile] "), loaded.error());
            }
        }
        if (readable) {
            const QString server = QStringLiteral("SERVER");
            ini.writeBool(server, QStringLiteral("AUTORUN"), cb_autorun->isChecked());
            ini.writeBool(server, QStringLiteral("DEBUGLOG"), cb_debug_log->isChecked());
            ini.writeBool(server, QStringLiteral("SYSINFO"), cb_sys_info->isChecked());
            ini.writeBool(server, QStringLiteral("BLOCKKEY"), cb_block->isChecked());
            ini.writeBool(QStringLiteral("CONTROLLER"), QStringLiteral("TOKEY"), cb_controller->isChecked());
            ini.writeString(QStringLiteral("TCP"), QStringLiteral("PORT"), e_port->text());
            if (const pn::Status saved = ini.save(path); !saved)
                LogError(QStringLiteral("[IniFile] "), saved.error());
        }
        // Autorun is applied apart from the file: it also happens when setup.ini could not be read
        // or saved. Usually the state is already in force from the last toggle, and this call
        // repeats it.
        if (m_setAutorun)
            m_setAutorun(cb_autorun->isChecked());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[IniFile] "), e);
    }
    // Reached after errors too, since they are caught and logged above. Execute() then returns
    // true and the owner reads the settings again.
    accept();
}

void TSettingsForm::btn_closeClick()
{
    // Drops the edits to the other controls, but an autorun change made meanwhile stays, because
    // cb_autorunClick() applied it at once.
    reject();
}

void TSettingsForm::cb_autorunClick()
{
    // Runs on each user toggle, before any Save. setup.ini isn't touched here; its AUTORUN key
    // follows only when btn_saveClick() writes it.
    try {
        if (m_setAutorun)
            m_setAutorun(cb_autorun->isChecked());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Autorun] "), e);
    }
}

// ---------------------------------------------------------------------------
// Plugins dialog

TPluginManagerForm::TPluginManagerForm(TPluginManager *manager, const QString &pluginFolder, QWidget *owner)
    : QDialog(owner), m_manager(manager), m_pluginFolder(pluginFolder)
{
    setObjectName(QStringLiteral("PluginManagerForm"));
    setWindowTitle(QStringLiteral("Plugins"));
    // Changing a window flag hides a widget that is already visible, so this belongs here, before
    // exec() shows the dialog.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    pn::look::resizeToFit(this, QSize(693, 825));
    pn::look::paintArea(this, pn::serverlook::kArea, pn::serverlook::kText);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PanelBar = new QWidget(this);
    styleBackground(PanelBar, QStringLiteral("PanelBar"), "#151B20");
    PanelBar->setFixedHeight(57);
    auto *bar = new QHBoxLayout(PanelBar);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->setSpacing(32);
    btn_add_plugin = new QPushButton(QStringLiteral("Add"), PanelBar);
    btn_add_plugin->setObjectName(QStringLiteral("btn_add_plugin"));
    btn_delete_plugin = new QPushButton(QStringLiteral("Delete"), PanelBar);
    btn_delete_plugin->setObjectName(QStringLiteral("btn_delete_plugin"));
    btn_close = new QPushButton(QStringLiteral("Close"), PanelBar);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    for (QPushButton *b : {btn_add_plugin, btn_delete_plugin, btn_close}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setFont(arialPixels(21));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: #EAF7FD; background: transparent; border: none; "
                                        "padding: 4px 8px; }"));
    }
    bar->addWidget(btn_add_plugin);
    bar->addWidget(btn_delete_plugin);
    bar->addStretch(1);
    bar->addWidget(btn_close);
    outer->addWidget(PanelBar);

    ListViewPL = new QTreeWidget(this);
    ListViewPL->setObjectName(QStringLiteral("ListViewPL"));
    ListViewPL->setColumnCount(2);
    ListViewPL->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Version")});
    // The header labels name the columns but aren't shown, which is why each row spells out
    // "Version: " in its second cell.
    ListViewPL->setHeaderHidden(true);
    ListViewPL->setColumnWidth(0, 280);
    ListViewPL->setColumnWidth(1, 160);
    ListViewPL->setRootIsDecorated(false);
    ListViewPL->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One selected row at most, because Delete works on a single plug-in.
    ListViewPL->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewPL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewPL->setFrameShape(QFrame::NoFrame);
    ListViewPL->setFont(arialPixels(19));
    {
        QPalette p = ListViewPL->palette();
        p.setColor(QPalette::Base, pn::serverlook::kArea);
        p.setColor(QPalette::Text, QColor(0xF2, 0xF3, 0xCD));
        ListViewPL->setPalette(p);
    }
    outer->addWidget(ListViewPL, 1);

    connect(btn_add_plugin, &QPushButton::clicked, this, [this] { btn_add_pluginClick(); });
    connect(btn_delete_plugin, &QPushButton::clicked, this, [this] { btn_delete_pluginClick(); });
    connect(btn_close, &QPushButton::clicked, this, [this] { btn_closeClick(); });
}

bool TPluginManagerForm::Execute()
{
    // Filled on each call, so a dialog that is run again shows the manager's present state.
    FillList();
    return exec() == QDialog::Accepted;
}

void TPluginManagerForm::FillList()
{
    try {
        // The list is emptied before the null check, so without a manager it ends up blank instead
        // of keeping old rows.
        ListViewPL->clear();
        if (!m_manager)
            return;
        for (int i = 0; i < m_manager->Count(); ++i) {
            const auto plugin = m_manager->ReadItems(i);
            if (!plugin)
                continue;
            auto *row = new QTreeWidgetItem(ListViewPL, {plugin->Name, QStringLiteral("Version: ") + plugin->Version});
            // Entries that come back null are skipped, so a row's position can differ from its
            // index. If entry 1 of three is null, the second row stands for index 2, and that
            // stored number is what Delete uses.
            row->setData(0, Qt::UserRole, i);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[List Plugin] "), e);
    }
}

void TPluginManagerForm::btn_add_pluginClick()
{
    try {
        QFileDialog OpenDialogPlugin(this, QStringLiteral("Open"));
        OpenDialogPlugin.setObjectName(QStringLiteral("OpenDialogPlugin"));
        OpenDialogPlugin.setOption(QFileDialog::DontUseNativeDialog);
        OpenDialogPlugin.setFileMode(QFileDialog::ExistingFile);
        OpenDialogPlugin.setNameFilter(QStringLiteral("Plugin File (*.zip)"));
        // Cancelling still refreshes the list before leaving, like the normal end of this method.
        if (OpenDialogPlugin.exec() != QDialog::Accepted || OpenDialogPlugin.selectedFiles().isEmpty()) {
            FillList();
            return;
        }
        const QString package = OpenDialogPlugin.selectedFiles().constFirst();
        // A missing manager is turned into a failed result, so it takes the same path as a package
        // that could not be added: one log line and one message to the user.
        const auto added = m_manager
            ? AddPluginPackage(*m_manager, m_pluginFolder, package)
            : pn::Result<std::shared_ptr<TPluginData>>::failure(QStringLiteral("the plug-in host is not running"));
        if (!added) {
            LogError(QStringLiteral("[Add Plugin] "), added.error());
            QMessageBox::warning(this, QStringLiteral("Plugins"), added.error());
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Add Plugin] "), e);
    }
    // Outside the try block on purpose of order: the rows are rebuilt after success, after a
    // reported failure and after an exception alike.
    FillList();
}

void TPluginManagerForm::btn_delete_pluginClick()
{
    try {
        // The current item can be set while no row is selected, for instance after the selection
        // was cleared. Both are tested, so nothing is deleted that the user doesn't see marked.
        const QTreeWidgetItem *row = ListViewPL->currentItem();
        if (!row || !row->isSelected() || !m_manager)
            return;
        // This is the manager's index from FillList(), not the row number. It is only good until
        // the manager's list changes.
        const int index = row->data(0, Qt::UserRole).toInt();
        if (AskQuestion(this, QStringLiteral("Delete ") + row->text(0), QStringLiteral("Delete"))) {
            // Deletion goes ahead only after a yes to the question, which names the plug-in by the
            // text of its row. A failure is logged and the rebuilt list shows what is still there.
            if (const pn::Status deleted = DeletePluginFolder(*m_manager, m_pluginFolder, index); !deleted)
                LogError(QStringLiteral("[Delete File] "), deleted.error());
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Delete File] "), e);
    }
    // Runs after a refusal as well. After a deletion it is needed, since the indexes stored in the
    // old rows may no longer match the manager.
    FillList();
}

void TPluginManagerForm::btn_closeClick()
{
    // Accepting makes Execute() return true; leaving through the window's close box rejects the
    // dialog and gives false.
    accept();
}
