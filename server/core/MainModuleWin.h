#pragma once
// TAppServerModule: the server's core object. DataModuleCreate starts the
// parts in a fixed order (data folder and log, settings, key output,
// listeners, plug-ins, TCP server, the 100 ms timer); DataModuleDestroy, also run by
// the destructor, saves listeners.cfg first, then tells the devices, lets
// held keys go up and stops the parts, every wait bounded by one deadline.
//
// Threads: start-up, ReadSettings, SetAutorun and shutdown run on the main
// thread. Connection threads read the settings through the accessors below,
// which copy under the settings lock; the key object, the variables list
// and the listener manager each guard themselves. The controller map, raw
// input and OnControllerLearn belong to the main thread. No accessor holds a lock
// when it returns.
#include "server/core/ControllerMap.h"
#include "server/core/PnTcpServer.h"
#include "server/core/ServerNotifier.h"
#include "server/core/ServerSettings.h"
#include "server/core/ServerVariables.h"

#include "common/KeySink.h"
#include "platform/hid/HidDevices.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;
class TPnKeys;
class TPnListenerManager;
class TRawInputForm;

// (device, input, pressed, product): a controller input as the mapping
// dialog learns it.
using TControllerLearnEvent =
    std::function<void(const QString &device, const QString &input, bool pressed, const QString &product)>;
class TPluginManager;

class TAppServerModule : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The folder the program runs from; empty: the running program's.
        QString programDir;
        // The program path written to the autostart entry; empty: the running program's.
        QString programPath;
        // The XDG config home for the autostart entry; empty: the user's.
        QString autostartConfigHome;
        // Makes the key output, once: the device keys and the controller map
        // type through it. Empty or returning null: key output off.
        std::function<std::unique_ptr<pn::TPnKeySink>()> createKeySink;
        // Makes the TCP server; empty: the panel server (TPnPanelTcpServer).
        std::function<std::unique_ptr<TPnTcpServer>(TAppServerModule &)> createTcpServer;
        // Where raw input looks for controllers.
        pn::hid::HidSystem hidSystem;
        // Where message boxes go; null: the log.
        std::shared_ptr<TServerNotifier> notifier;
    };

    explicit TAppServerModule(Options options = {}, QObject *parent = nullptr);
    ~TAppServerModule() override;

    void DataModuleCreate();
    // The end, once: listeners.cfg saved, the devices told, every held key
    // up, the parts stopped and freed. Each wait ends by `deadline` at the
    // latest (and sooner by its own bound). False when something did not
    // end in time and was left running: a device connection stuck in a
    // plug-in call (then the parts it reaches are left too, unfreed), or a
    // database query; the process must then end without returning from
    // main (_Exit), as no thread may outlive it.
    bool DataModuleDestroy(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now()
                                                                           + std::chrono::milliseconds(kEndWaitMs));
    static constexpr int kEndWaitMs = 2000;
    void InitDataFolders();
    // At start-up, when there is no setup.ini: writes one that holds only a
    // new random SERVERKEY.
    void CreateSetupFile();
    void ReadSettings();
    void SetAutorun(bool enabled);
    // Whether the start-at-login entry exists.
    bool AutorunEnabled() const;
    // The server's version text and the address devices reach it on (the
    // first non-loopback IPv4 address, else loopback).
    static QString ServerVersion();
    // What the window and the log say while devices need no key.
    static QString NoServerKeyText();
    static QString LocalIpAddress();

    // Settings, each copied under the settings lock.
    TServerSettings Settings() const;
    QString ServerKey() const;
    bool BlockKey() const;
    QString DefaultUi() const;
    int Port() const;
    int MaxConnections() const;

    QString DataFolder() const { return m_dataFolder; }
    QString UiFolder() const { return m_uiFolder; }
    QString CacheFolder() const { return m_cacheFolder; }
    QString VariablesFolder() const { return m_variablesFolder; }
    QString ImagesFolder() const { return m_imagesFolder; }
    // DataFolder/plugins: one folder per plug-in.
    QString PluginFolder() const { return m_pluginFolder; }
    QString LogPath() const;

    // Null before start-up made them and after shutdown freed them.
    TPnKeys *Keys() const { return m_keys.get(); }
    TControllerMap *ControllerMap() const { return m_controllerMap.get(); }
    TRawInputForm *RawInput() const { return m_rawInput.get(); }
    TPnListenerManager *Listeners() const { return m_listeners.get(); }
    TPluginManager *PluginManager() const { return m_plugins.get(); }
    TServerVariables *Variables() const { return m_variables.get(); }
    TPnTcpServer *TcpServer() const { return m_tcp.get(); }
    QTimer *TimerVariablesSend() const { return m_timer.get(); }
    TServerNotifier &Notifier() const { return *m_notifier; }

    // Sets (or with an empty value removes) a pending variable.
    void SetVariable(const QString &name, const QString &value);
    // Sends text as UTF-8 through the TCP server.
    void SendText(const QString &clientId, int type, const QString &text, bool broadcast);

    // The key object's log callback: level 2 Info, others Debug.
    void KeysLog(int level, const QString &text);
    // The listener manager's event callback. For EVENT_CANVAS the picture's
    // bytes come in data, untouched by any code page; value is not used.
    void ListenerEvent(const QString &clientId, const QString &listener, int eventType, const QString &name,
                       const QString &value, const QByteArray &data = {});
    // The controller map's command handler: the command becomes a variable,
    // "1" while the input is pressed and "0" after.
    void ControllerMapEvent(const QString &Key, bool State);
    // The raw input's callback: the learn callback first, then the map.
    void ControllerInputEvent(const QString &device, const QString &input, bool pressed, const QString &product,
                              int kind);
    // Set by the mapping dialog while it is open; every controller input
    // reaches it before the live map.
    TControllerLearnEvent OnControllerLearn;

    // The plug-in manager's event callback, on the plug-in's thread: sets a
    // variable or sends to one device (or all when clientId is empty).
    void PluginEvent(const QString &clientId, int eventType, const QString &name, const QString &value);
    // The 100 ms timer's handler: listeners update, then the pending
    // variables go to every logged-in client.
    void TimerVariablesSendTimer();

private:
    void applySettings(const TServerSettings &settings);

    Options m_options;
    std::shared_ptr<TServerNotifier> m_notifier;
    bool m_created = false;
    // The end left a device connection running: the parts it reaches stay.
    bool m_partsLeft = false;

    QString mappingPath() const;

    std::unique_ptr<TControllerMap> m_controllerMap;
    std::unique_ptr<TRawInputForm> m_rawInput;
    std::unique_ptr<TPnTcpServer> m_tcp;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<TPnKeys> m_keys;
    std::unique_ptr<TServerVariables> m_variables;
    std::unique_ptr<TPnListenerManager> m_listeners;
    std::unique_ptr<TPluginManager> m_plugins;

    QString m_dataFolder;
    QString m_uiFolder;
    QString m_cacheFolder;
    QString m_variablesFolder;
    QString m_imagesFolder;
    QString m_pluginFolder;

    mutable std::mutex m_settingsLock; // guards m_settings
    TServerSettings m_settings;
};
