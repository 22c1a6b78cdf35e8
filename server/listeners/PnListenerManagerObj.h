#pragma once
// Owns PnServer's listeners: loads and saves listeners.cfg, starts and
// updates them, passes the devices' events to the running ones and relays
// their reports to the server module.
//
// Threads: the constructor, LoadFromFile, StartAll, UpdateAll, AddNew,
// Delete and the destructor run on the main thread. ClientEvent, UiReady,
// UiExit, ClientStatus and ObjectData run on connection threads, several
// at once: they walk a snapshot of the list taken under the list lock and
// call the listeners with no lock held. A listener taken out of the list
// while a connection thread still uses it is freed when that call ends,
// always on the main thread.
#include "server/listeners/PnListenerBaseObj.h"

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

class TPnListenerManager {
public:
    // Creates a listener kind with the manager's messenger.
    using Factory = std::function<std::unique_ptr<TPnListenerBase>(TPnListenerMessenger *)>;

    TPnListenerManager();
    ~TPnListenerManager();
    TPnListenerManager(const TPnListenerManager &) = delete;
    TPnListenerManager &operator=(const TPnListenerManager &) = delete;

    // The nine class names in the order the reader tests them.
    static const QStringList &ClassNames();
    // The kinds "Add Listener" offers, by number (0 = system … 7 = database).
    static const QStringList &KindNumbers();
    // Each kind registers itself once, as it is built into the program.
    static void RegisterKind(const QString &className, Factory factory);

    int Count() const;
    // The listener at index, or null outside 0 .. Count-1.
    std::shared_ptr<TPnListenerBase> Items(int index) const;

    QString CacheFolder() const { return m_messenger.CacheFolder; }
    void setCacheFolder(const QString &folder) { m_messenger.CacheFolder = folder; }
    QString VariablesFolder() const { return m_messenger.VariablesFolder; }
    void setVariablesFolder(const QString &folder) { m_messenger.VariablesFolder = folder; }
    QString ImagesFolder() const { return m_messenger.ImagesFolder; }
    void setImagesFolder(const QString &folder) { m_messenger.ImagesFolder = folder; }

    // Receiver of every listener report; set once before listeners start.
    TListenerEvent OnListnerEvent;
    void setOnListnerEvent(TListenerEvent receiver) { OnListnerEvent = std::move(receiver); }
    // Shows "Error in listeners config file."; default logs it.
    std::function<void(const QString &)> OnMessage;

    QString Version = QStringLiteral("1");
    QString ListName = QStringLiteral("PN Listeners");
    QString FileName() const { return m_fileName; }
    bool LoadFailed() const { return m_loadFailed; }
    TPnListenerMessenger &Messenger() { return m_messenger; }

    void LoadFromFile(const QString &path);
    void LoadFromText(const QString &text);
    // Writes listeners.cfg (indented, UTF-8 with BOM, atomic) unless loading
    // failed. Throws std::runtime_error when the write fails.
    void SaveToFile(const QString &path) const;
    QByteArray SaveToBytes() const;

    // Creates a kind by number; null for an unknown number or a kind not
    // built into this program.
    std::shared_ptr<TPnListenerBase> AddNew(int kind);
    void Delete(int index);

    void StartAll();
    void UpdateAll();

    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data);
    void UiReady(const QString &clientId, const QString &ui, int a, int b, int c);
    void UiExit(const QString &clientId, const QString &ui);
    void ClientStatus(const QString &clientId, const QString &name, const QString &status, int code);
    // Reads NAME, WIDTH and HEIGHT of a panel object's JSON and passes it on
    // as CLIENT_OBJECT_DATA. Text that is not such JSON throws.
    void ObjectData(const QString &clientId, const QString &json);

private:
    using List = std::vector<std::shared_ptr<TPnListenerBase>>;
    List snapshot() const;
    List runningSnapshot() const;
    void replaceList(List list);
    static std::shared_ptr<TPnListenerBase> adopt(std::unique_ptr<TPnListenerBase> listener);
    std::unique_ptr<TPnListenerBase> create(const QString &className, const pn::Json &settings);
    void relay(const QString &clientId, const QString &listener, int type, const QString &name,
               const QString &value);

    TPnListenerMessenger m_messenger;
    mutable std::mutex m_listLock; // guards m_list only; never held during a listener call
    List m_list;
    QString m_fileName;
    bool m_loadFailed = false;
};
