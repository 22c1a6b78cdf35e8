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
    // Shows a message box to the user: "Error in listeners config file.",
    // a save skipped because the file could not be read, secrets that could
    // not be sealed. Unset: the message is logged. Main thread.
    std::function<void(const QString &)> OnMessage;

    QString Version = QStringLiteral("1");
    QString ListName = QStringLiteral("PN Listeners");
    QString FileName() const { return m_fileName; }
    bool LoadFailed() const { return m_loadFailed; }
    TPnListenerMessenger &Messenger() { return m_messenger; }

    void LoadFromFile(const QString &path);
    void LoadFromText(const QString &text);
    // Writes listeners.cfg (indented, UTF-8 with BOM, atomic) unless loading
    // failed. Throws std::runtime_error when the write fails. Secrets that
    // can't be sealed keep the values the file held, and the user is told
    // once through OnMessage.
    void SaveToFile(const QString &path) const;
    // Writes listeners.cfg to FileName now, as when the manager is freed:
    // a failed write is logged, not thrown, and its reason returned (empty
    // when written); edits that a file unreadable at start can't take are
    // told. Nothing without a FileName.
    QString Save();
    // Elements the reader did not know come out as they were read, each
    // after the listener it followed in the file.
    QByteArray SaveToBytes() const;
    // Tells through OnMessage, while the user can still see it, what the
    // save when the manager is freed would lose (edits, when the file could
    // not be read at start) or keep unsealed (secrets); each text once.
    void TellSaveProblems() const;

    // Creates a kind by number; null for an unknown number or a kind not
    // built into this program.
    std::shared_ptr<TPnListenerBase> AddNew(int kind);
    void Delete(int index);

    void StartAll();
    // Starts one listener. A start that fails is logged, marks the listener
    // (Error() with the reason) and returns the reason; one that succeeds
    // clears an earlier failure. Main thread.
    QString StartListener(TPnListenerBase &listener);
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
    void message(const QString &text) const;
    // A save problem the user has heard of already is not told again.
    void tellOnce(const QString &text) const;
    void loadFailed(const QString &error);
    QString unsavedEditsText() const;
    static QString unsealedText(const QStringList &problems);

    // An element of "listeners" of no kind this program knows, kept as it
    // was read. `after` is the listener it followed (null: the first ones);
    // it compares addresses only and is moved on when that listener goes.
    struct Foreign {
        const TPnListenerBase *after = nullptr;
        pn::Json element;
    };

    TPnListenerMessenger m_messenger;
    mutable std::mutex m_listLock; // guards m_list only; never held during a listener call
    mutable QStringList m_told;    // the save problems told so far
    List m_list;
    std::vector<Foreign> m_foreign; // main thread only
    QString m_fileName;
    bool m_loadFailed = false;
    // What the listeners would save right after a failed load and the
    // start, to tell at shutdown whether edits are being dropped.
    QByteArray m_unsavedBaseline;
};
