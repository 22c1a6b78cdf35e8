#include "server/core/MainModuleWin.h"

#include "server/core/MessageTypes.h"
#include "server/core/PluginManagerObj.h"
#include "server/core/PluginPackage.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"
#include "server/core/RawInput.h"
#include "server/core/ServerLog.h"
#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/PnListenerDatabaseObj.h"

#include "common/DataFolder.h"
#include "common/Json.h"
#include "common/TextUtil.h"
#include "common/UiLibrary.h"
#include "common/LogFile.h"
#include "common/PnKeys.h"
#include "platform/autostart/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The build gives the one version number (the project version in CMake).
const QString kVersion = QStringLiteral(PN_VERSION);
const QString kAutorunName = QStringLiteral("Panelon Server");
const QString kAutorunFile = QStringLiteral("panelon-server.desktop");
using Clock = std::chrono::steady_clock;
// The end's own bounds, each cut short by the end's deadline. Connections
// get a moment to write what they have queued (MSG_SHUTDOWN above all).
constexpr auto kConnectionsWait = std::chrono::milliseconds(1000);
// Key output may wait that long for a display that does not answer.
constexpr auto kKeyOutputWait = std::chrono::milliseconds(1000);
// Freeing a database listener lets its run go at once; only a host lookup
// under way can't be cut, and ends within its resolver's short limits.
constexpr auto kQueryThreadsWait = std::chrono::milliseconds(2000);

// What is left of `bound` before `deadline`; never negative.
std::chrono::milliseconds timeLeft(Clock::time_point deadline, std::chrono::milliseconds bound)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), bound);
}

// Every device event is logged, so the log is bounded: at this size it
// becomes app_log.txt.1 and a new one begins.
constexpr qint64 kLogRotateBytes = qint64(8) * 1024 * 1024;

QString firstLocalIpv4()
{
    QString loopback;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!a.isLoopback())
            return a.toString();
        if (loopback.isEmpty())
            loopback = a.toString();
    }
    return loopback;
}

// Creates the file empty, or empties it, readable by the user alone (also
// when an older file was readable by others).
bool emptyFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void TLogNotifier::ShowMessage(const QString &text)
{
    LogInfo(text);
}

void TLogNotifier::ShowError(const QString &text)
{
    PnLog().Error(text);
}

TAppServerModule::TAppServerModule(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_notifier(m_options.notifier)
{
    if (!m_notifier)
        m_notifier = std::make_shared<TLogNotifier>();
}

TAppServerModule::~TAppServerModule()
{
    DataModuleDestroy();
    if (m_partsLeft) {
        // A thread left running still uses them: never freed.
        (void)m_plugins.release();
        (void)m_tcp.release();
        (void)m_listeners.release();
        (void)m_variables.release();
        (void)m_keys.release();
    }
}

void TAppServerModule::DataModuleCreate()
{
    if (m_created)
        return;
    m_created = true;
    try {
        {
            std::lock_guard lock(m_settingsLock);
            m_settings.ServerKey.clear();
        }
        m_tcp = m_options.createTcpServer ? m_options.createTcpServer(*this)
                                          : std::make_unique<TPnPanelTcpServer>(*this);
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(100);
        // Devices expect a frame every 100 ms; a coarse timer may drift by 5 %.
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer.get(), &QTimer::timeout, this, [this] { TimerVariablesSendTimer(); });

        m_keys = std::make_unique<TPnKeys>();
        m_variables = std::make_unique<TServerVariables>();

        InitDataFolders();
        CreateSetupFile();
        ReadSettings();

        m_keys->OnLog = [this](int level, const QString &text) { KeysLog(level, text); };
        // Made after the log has its file, so the choice of output is logged.
        if (m_options.createKeySink)
            m_keys->setSink(m_options.createKeySink());

        LogInfo(QStringLiteral("Creating Mapping Controller."));
        // The map's holds live in the device keys' object: one key state, one output.
        m_controllerMap = std::make_unique<TControllerMap>(std::make_unique<TPnKeysMapOutput>(*m_keys));
        m_controllerMap->ControllerToKeyEnabled = Settings().ControllerToKey;
        m_controllerMap->OnKeyEvent = [](const QString &, bool) {};
        m_controllerMap->OnCommandEvent = [this](const QString &key, bool state) { ControllerMapEvent(key, state); };
        m_controllerMap->LoadFromFile(mappingPath());
        QThread::msleep(100);

        LogInfo(QStringLiteral("Creating HID Input."));
        m_rawInput = std::make_unique<TRawInputForm>(m_options.hidSystem);
        m_rawInput->OnControllerInput = [this](const QString &device, const QString &input, bool pressed,
                                               const QString &product, int kind) {
            ControllerInputEvent(device, input, pressed, product, kind);
        };

        LogInfo(QStringLiteral("Creating Listeners"));
        registerListenerKinds();
        m_listeners = std::make_unique<TPnListenerManager>();
        m_listeners->OnMessage = [notifier = m_notifier](const QString &text) { notifier->ShowMessage(text); };
        m_listeners->setOnListnerEvent([this](const QString &clientId, const QString &listener, int type,
                                              const QString &name, const QString &value) {
            if (type == EVENT_CANVAS)
                ListenerEvent(clientId, listener, type, name, QString(), canvasBytesFromValue(value));
            else
                ListenerEvent(clientId, listener, type, name, value);
        });
        m_listeners->setCacheFolder(m_cacheFolder);
        m_listeners->setVariablesFolder(m_variablesFolder);
        m_listeners->setImagesFolder(m_imagesFolder);
        m_listeners->LoadFromFile(QDir(m_dataFolder).filePath(QStringLiteral("listeners.cfg")));
        m_listeners->StartAll();
        // An older file's plain secret that can't be sealed now.
        m_listeners->TellSaveProblems();

        // What an interrupted package unpack left would otherwise lie there
        // for good.
        RemovePluginPackageLeftovers(m_pluginFolder);
        // Plug-ins may report while they load, so the handler comes with the manager.
        m_plugins = std::make_unique<TPluginManager>(
            m_pluginFolder, [this](const QString &clientId, int type, const QString &name, const QString &value) {
                PluginEvent(clientId, type, name, value);
            });

        // Connections are accepted only from here on, when every part a
        // client frame reaches exists.
        LogInfo(QStringLiteral("Activating TCP."));
        try {
            m_tcp->Activate(Port());
        } catch (const std::exception &e) {
            // A port taken (by another program or a TCP listener set to it)
            // costs the devices, not the listeners: the timer still runs.
            // The notifier logs it too.
            m_notifier->ShowError(QString::fromUtf8(e.what()));
        }

        m_timer->start();
    } catch (const std::exception &e) {
        // Start-up ends at the failing step; the program runs on with the
        // parts made so far.
        m_notifier->ShowError(QString::fromUtf8(e.what()));
    }
}

void TAppServerModule::InitDataFolders()
{
    const QString programDir =
        m_options.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_options.programDir;
    m_dataFolder = pn::chooseDataFolder(programDir);
    if (pn::Status s = pn::ensureFolder(m_dataFolder); !s)
        LogError(QStringLiteral("[CreateDir] "), s.error());

    const QString log = QDir(m_dataFolder).filePath(QStringLiteral("app_log.txt"));
    if (!emptyFile(log))
        m_notifier->ShowMessage(QStringLiteral("Error creating log file: ") + log);
    PnLog().setFileName(log);
    PnLog().setDebugEnabled(true);
    PnLog().setRotateAtBytes(kLogRotateBytes);

    const QDir data(m_dataFolder);
    m_uiFolder = data.filePath(QStringLiteral("ui"));
    m_cacheFolder = data.filePath(QStringLiteral("cache"));
    m_variablesFolder = data.filePath(QStringLiteral("variables"));
    m_imagesFolder = data.filePath(QStringLiteral("images"));
    m_pluginFolder = data.filePath(QStringLiteral("plugins"));
    // A sub-folder that can't be made shows up later, where it is used.
    for (const QString &folder : {m_uiFolder, m_cacheFolder, m_variablesFolder, m_imagesFolder, m_pluginFolder})
        pn::ensureFolder(folder);

    // The designer registers panels only in an existing library, so a new
    // user would find none: the library starts empty, as the UI Manager
    // writes an empty list.
    const QString library = pn::uiLibraryPath(m_dataFolder);
    if (!QFileInfo::exists(library)) {
        if (const pn::Status s = pn::writeUiLibrary(library, pn::Json::object()); !s)
            LogError(QStringLiteral("[UI Library] "), s.error());
    }
}

void TAppServerModule::CreateSetupFile()
{
    const QString path = QDir(m_dataFolder).filePath(QStringLiteral("setup.ini"));
    if (QFileInfo::exists(path))
        return;
    LogInfo(QStringLiteral("Missing Setup File ") + path);
    // Without a key any device on the network could type on this desktop:
    // a new setup gets one. The key itself is never logged.
    pn::IniFile ini;
    ini.writeString(QStringLiteral("SERVER"), QStringLiteral("SERVERKEY"), NewServerKey());
    if (const pn::Status s = ini.save(path); !s)
        LogError(QStringLiteral("[IniFile] "), s.error());
    else
        LogInfo(QStringLiteral("A new server key is in setup.ini (SERVERKEY); devices must send it to log in."));
}

void TAppServerModule::ReadSettings()
{
    const QString path = QDir(m_dataFolder).filePath(QStringLiteral("setup.ini"));
    if (!QFileInfo::exists(path)) {
        LogInfo(QStringLiteral("Missing Setup File ") + path);
    } else if (auto ini = pn::IniFile::load(path); !ini) {
        LogError(QStringLiteral("[IniFile] "), ini.error());
    } else {
        applySettings(readServerSettings(ini.value()));
    }

    const TServerSettings s = Settings();
    if (m_tcp)
        m_tcp->SetMaxConnections(s.MaxConnections);
    PnLog().setDebugEnabled(s.DebugLog);
    LogInfo(QStringLiteral("Version ") + kVersion);
    LogInfo(QStringLiteral("Server IP: ") + firstLocalIpv4());
    LogInfo(QStringLiteral("Server Port: ") + QString::number(s.Port));
    LogInfo(QStringLiteral("UI Folder: ") + m_uiFolder);
    LogInfo(QStringLiteral("Default UI: ") + s.DefaultUi);
    LogInfo(QStringLiteral("Block Key Output: ") + (s.BlockKey ? QStringLiteral("True") : QStringLiteral("False")));
    if (s.ServerKey.isEmpty())
        LogInfo(NoServerKeyText() + QStringLiteral(" (no SERVERKEY in setup.ini)"));
    // Blocking stops new presses from devices; the keys they hold go up now
    // rather than at the forced release. The controller map's are its own.
    if (s.BlockKey && m_keys)
        m_keys->ReleaseAllBut(TPnKeysMapOutput::Owner());
    if (m_controllerMap) {
        m_controllerMap->LoadFromFile(mappingPath());
        m_controllerMap->ControllerToKeyEnabled = s.ControllerToKey;
        if (!s.ControllerToKey)
            m_controllerMap->ReleaseKeys();
    }
}

QString TAppServerModule::mappingPath() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("mapping.cfg"));
}

void TAppServerModule::applySettings(const TServerSettings &settings)
{
    std::lock_guard lock(m_settingsLock);
    m_settings = settings;
}

void TAppServerModule::SetAutorun(bool enabled)
{
    pn::TXdgAutostart autostart(kAutorunName, kAutorunFile, m_options.autostartConfigHome);
    const QString program =
        m_options.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.programPath;
    const pn::Status s = enabled ? autostart.enable(program) : autostart.disable();
    if (!s)
        m_notifier->ShowMessage(QStringLiteral("Can't open reg Key"));
}

bool TAppServerModule::AutorunEnabled() const
{
    return pn::TXdgAutostart(kAutorunName, kAutorunFile, m_options.autostartConfigHome).exists();
}

QString TAppServerModule::NoServerKeyText()
{
    return QStringLiteral("No server key: any host on the network can log in and type on this computer");
}

QString TAppServerModule::ServerVersion()
{
    return kVersion;
}

QString TAppServerModule::LocalIpAddress()
{
    return firstLocalIpv4();
}

bool TAppServerModule::DataModuleDestroy(std::chrono::steady_clock::time_point deadline)
{
    if (!m_created)
        return true;
    m_created = false;
    LogInfo(QStringLiteral("Shutdown: Starting"));
    if (m_timer)
        m_timer->stop();

    // What the user has is saved before anything is waited for: a session
    // that ends kills what takes too long. (The manager writes the file
    // again as it goes; by then nothing in it has changed.)
    if (m_listeners && !m_listeners->FileName().isEmpty()) {
        try {
            m_listeners->SaveToFile(m_listeners->FileName());
        } catch (const std::exception &e) {
            LogError(QStringLiteral("[Shutdown] "), e);
        }
    }

    // No input reaches the map any more, and the keys it holds go up. Key
    // output only queues: a display that does not answer holds up nothing
    // here.
    m_rawInput.reset();
    if (m_controllerMap)
        if (auto *mapKeys = dynamic_cast<TPnKeysMapOutput *>(m_controllerMap->MapKeys()))
            mapKeys->Keys().ReleaseOwner(TPnKeysMapOutput::Owner());

    // The devices hear of it while their connections still stand.
    bool connectionsEnded = true;
    if (m_tcp) {
        try {
            if (m_tcp->Active()) {
                m_tcp->Send(QString(), MSG_SHUTDOWN, std::nullopt, true);
                QThread::msleep(20);
            }
            connectionsEnded = m_tcp->Deactivate(std::min(deadline, Clock::now() + kConnectionsWait));
        } catch (const std::exception &e) {
            LogError(QStringLiteral("[Shutdown] "), e);
        }
    }
    // No device can press a key any more (one left inside a call types
    // nowhere): every key still down goes up, and key output sends what it
    // has, for as long as the deadline allows.
    if (m_keys)
        m_keys->Shutdown(timeLeft(deadline, kKeyOutputWait));

    bool allEnded = connectionsEnded;
    if (!connectionsEnded) {
        // A connection thread inside a call that does not return (a
        // plug-in's): what it may still reach stays as it is, and the
        // process ends with it.
        LogInfo(QStringLiteral("Shutdown: a device connection did not end in time (inside a plug-in call?); it is left"));
        m_partsLeft = true;
    } else {
        // No connection runs any more: the parts its frames reached can go.
        // Plug-ins go first: they may still send while they stop.
        m_plugins.reset();
        m_tcp.reset();
        m_listeners.reset();
        // Database queries run on threads of their own that free themselves;
        // with their listeners gone they only finish, and none may outlive
        // the module.
        if (!TMySqlQueryThreads::WaitForAll(int(timeLeft(deadline, kQueryThreadsWait).count()))) {
            LogInfo(QStringLiteral("Shutdown: database queries still running; they are left"));
            allEnded = false;
        }
        m_variables.reset();
    }
    m_timer.reset();
    m_controllerMap.reset();
    if (!m_partsLeft)
        m_keys.reset();

    LogInfo(QStringLiteral("Shutdown: Completed"));
    PnLog().setFileName(QString());
    return allEnded;
}

TServerSettings TAppServerModule::Settings() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings;
}

QString TAppServerModule::ServerKey() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.ServerKey;
}

bool TAppServerModule::BlockKey() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.BlockKey;
}

QString TAppServerModule::DefaultUi() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.DefaultUi;
}

int TAppServerModule::Port() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.Port;
}

int TAppServerModule::MaxConnections() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.MaxConnections;
}

QString TAppServerModule::LogPath() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("app_log.txt"));
}

void TAppServerModule::SetVariable(const QString &name, const QString &value)
{
    try {
        if (m_variables)
            m_variables->Set(name, value);
    } catch (...) {
    }
}

void TAppServerModule::SendText(const QString &clientId, int type, const QString &text, bool broadcast)
{
    try {
        if (m_tcp)
            m_tcp->Send(clientId, type, text.toUtf8(), broadcast);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[SendString Error] "), e);
    }
}

void TAppServerModule::KeysLog(int level, const QString &text)
{
    if (level == 2)
        PnLog().Info(text);
    else
        PnLog().Debug(text);
}

void TAppServerModule::ListenerEvent(const QString &clientId, const QString &, int eventType, const QString &name,
                                     const QString &value, const QByteArray &data)
{
    switch (eventType) {
    case EVENT_SET_VARIABLE:
        SetVariable(name, value);
        break;
    case EVENT_SEND_COMMAND:
        SendText(clientId, MSG_COMMAND, value, clientId.isEmpty());
        break;
    case EVENT_CANVAS:
        try {
            if (m_tcp)
                m_tcp->Send(clientId, MSG_CANVAS_UPDATE, pn::canvasUpdatePayload(name, data), clientId.isEmpty());
        } catch (const std::exception &e) {
            LogError(QStringLiteral("[CANVAS_UPDATE] "), e);
        }
        break;
    default:
        break;
    }
}

void TAppServerModule::ControllerMapEvent(const QString &Key, bool State)
{
    try {
        PnLog().Debug(QStringLiteral(" -> Controller to Command: ") + Key);
        SetVariable(Key, State ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[ControllerMapEvent] "), e);
    }
}

void TAppServerModule::ControllerInputEvent(const QString &device, const QString &input, bool pressed,
                                            const QString &product, int kind)
{
    // A copy: the dialog may go away from inside its own callback.
    if (const TControllerLearnEvent learn = OnControllerLearn)
        learn(device, input, pressed, product);
    if (m_controllerMap)
        m_controllerMap->ControllerInput(device, input, pressed, kind);
}

void TAppServerModule::PluginEvent(const QString &clientId, int eventType, const QString &name, const QString &value)
{
    try {
        switch (eventType) {
        case EVENT_SET_VARIABLE:
            SetVariable(name, value);
            break;
        case EVENT_SEND_COMMAND:
            SendText(clientId, MSG_COMMAND, value, clientId.isEmpty());
            break;
        case EVENT_SEND_OBJECT: {
            pn::Json object = pn::Json::object();
            object["name"] = pn::toStd(name);
            object["data"] = pn::toStd(value);
            SendText(clientId, MSG_CANVAS_UPDATE, QString::fromUtf8(pn::writeJson(object, pn::JsonLayout::Compact)),
                     clientId.isEmpty());
            break;
        }
        case EVENT_SEND_TEXT:
            SendText(clientId, MSG_PLUGIN_TEXT, name, clientId.isEmpty());
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[PluginEvent] "), e);
    }
}

void TAppServerModule::TimerVariablesSendTimer()
{
    try {
        if (m_listeners)
            m_listeners->UpdateAll();
        if (!m_variables)
            return;
        // Built from what the setters compressed: no value a device sent,
        // however large, is compressed here.
        const QByteArray frame = m_variables->TakeFrame(MSG_VARIABLES);
        if (m_tcp)
            m_tcp->SendFrame(QString(), frame, true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("[Variable Send] "), e);
    }
}
