#pragma once
// TPnListenerManager: owns the listeners and their messenger, and is what
// the server module calls. This is the manager's outer interface with an
// empty listener list; listener kinds plug in behind it.
//
// Threads: LoadFromFile, StartAll, UpdateAll, the folder setters and the
// destructor run on the main thread; ClientEvent, UiReady, UiExit,
// ClientStatus and ObjectData are called from the panel clients' connection
// threads, several at once.
#include "server/listeners/PnListenerBaseObj.h"

#include <QString>
#include <mutex>

// Carries the folders and the event callback to the listeners.
class TPnListenerMessenger {
public:
    QString Name;
    QString VariablesFileName;
    QString CacheFolder;
    QString VariablesFolder;
    QString ImagesFolder;
    TListenerEvent OnListenerEvent;

    void Raise(const QString &clientId, const QString &listener, int eventType, const QString &name,
               const QString &value) const
    {
        if (OnListenerEvent)
            OnListenerEvent(clientId, listener, eventType, name, value);
    }
};

class TPnListenerManager {
public:
    TPnListenerManager();
    ~TPnListenerManager();
    TPnListenerManager(const TPnListenerManager &) = delete;
    TPnListenerManager &operator=(const TPnListenerManager &) = delete;

    QString Name() const { return m_name; }
    QString VariablesFileName() const { return m_variablesFileName; }

    QString CacheFolder() const;
    void setCacheFolder(const QString &folder);
    QString VariablesFolder() const;
    void setVariablesFolder(const QString &folder);
    QString ImagesFolder() const;
    void setImagesFolder(const QString &folder);

    // Set once by the server module before any listener starts.
    void setOnListnerEvent(TListenerEvent handler) { m_onListnerEvent = std::move(handler); }
    const TListenerEvent &OnListnerEvent() const { return m_onListnerEvent; }

    void LoadFromFile(const QString &path);
    void StartAll();
    void UpdateAll();
    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data);
    void UiReady(const QString &clientId, const QString &ui, int a, int b, int c);
    void UiExit(const QString &clientId, const QString &ui);
    void ClientStatus(const QString &clientId, const QString &name, const QString &status, int code);
    // Reads "NAME", "WIDTH" and "HEIGHT" of the JSON object and passes them
    // on as CLIENT_OBJECT_DATA. Text that is not such an object throws
    // std::runtime_error to the caller.
    void ObjectData(const QString &clientId, const QString &json);

    int Count() const { return 0; }
    QString LoadedPath() const;

    static constexpr int CLIENT_OBJECT_DATA = 107;

private:
    const QString m_name = QStringLiteral("PN Listeners");
    const QString m_variablesFileName = QStringLiteral("pn_variables.dat");
    TPnListenerMessenger m_messenger;
    TListenerEvent m_onListnerEvent;
    QString m_loadedPath;
    mutable std::mutex m_lock; // guards the folders, the path and (later) the list
};
