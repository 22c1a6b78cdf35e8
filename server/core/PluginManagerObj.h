#pragma once
// The plug-in host: TPluginManager keeps the loaded plug-ins of one folder,
// TPluginData is one plug-in (its manifest, library and object). The
// interface the libraries implement is PnPluginApi.h.
//
// Threads: the constructor, Add, UnloadPlugin and the destructor run on the
// main thread. The relays (ClientEvent, UiReady, UiExit, ClientStatus,
// ObjectData) run on device connection threads, several at once: they call
// a snapshot of the list with no lock held, and UnloadPlugin and the
// destructor wait for the relays still inside a plug-in before they destroy
// it. The plug-ins' callbacks arrive on any thread and raise OnPluginEvent
// on that thread.
#include "server/core/PnPluginApi.h"
#include "platform/plugins/PluginLibrary.h"
#include "server/listeners/PnListenerBaseObj.h" // EVENT_SET_VARIABLE, EVENT_SEND_COMMAND

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// (ClientID, gEventType, gName, gValue), raised by the plug-ins' callbacks.
using TPluginEvent =
    std::function<void(const QString &ClientID, int gEventType, const QString &gName, const QString &gValue)>;

// Plug-in event codes, numbered beside the listeners' EVENT_SET_VARIABLE
// (700) and EVENT_SEND_COMMAND (701), which plug-ins raise too.
inline constexpr int EVENT_SEND_OBJECT = 702; // ClientID, gName the canvas, gValue the decoded text
inline constexpr int EVENT_SEND_TEXT = 703;   // ClientID, gName the text

class TPluginData {
public:
    // Reads the folder's manifest and loads its library; Failed tells how that went.
    explicit TPluginData(const QString &folder,
                         pn::platform::PluginLibraryLoader &loader = pn::platform::pluginLibraryLoader());
    ~TPluginData();
    TPluginData(const TPluginData &) = delete;
    TPluginData &operator=(const TPluginData &) = delete;

    void LoadManifest(const QString &path);
    void LoadPlugin(const QString &path);
    // DestroyPlugin (when the plug-in was created), then the library is freed. Runs once.
    void Unload();

    // The plug-in object; null before loading, when CreatePlugin gave none, and after Unload.
    PnPluginObject *PluginDLL() const { return m_object; }
    bool LibraryLoaded() const { return m_library != nullptr; }

    QString Folder;
    QString Name;
    QString File;
    QString Version;
    QString Description;
    QString URL;
    QString Author;
    QString Iconfile;
    bool Failed = false;
    int ListIndex = -1;

private:
    friend class TPluginManager;
    pn::platform::PluginLibraryLoader &m_loader;
    std::unique_ptr<pn::platform::PluginLibrary> m_library;
    PnPluginObject *m_object = nullptr;
    bool m_created = false;
    int m_inFlight = 0; // relays inside this plug-in; guarded by the manager's list lock
};

class TPluginManager {
public:
    // Becomes the target of every plug-in callback in the process (the last
    // one made wins), then loads every plug-in folder inside folder (hidden
    // ones never: an unpack works in one).
    // onPluginEvent is set before loading, so what plug-ins raise while
    // they start is not lost.
    explicit TPluginManager(const QString &folder, TPluginEvent onPluginEvent = {},
                            pn::platform::PluginLibraryLoader &loader = pn::platform::pluginLibraryLoader());
    // Destroys every plug-in, then stops being the callback target and
    // waits for callbacks still running on other threads.
    ~TPluginManager();
    TPluginManager(const TPluginManager &) = delete;
    TPluginManager &operator=(const TPluginManager &) = delete;

    QString Folder() const { return m_folder; }
    int Count() const;
    // Null outside the list.
    std::shared_ptr<TPluginData> ReadItems(int index) const;
    std::shared_ptr<TPluginData> Items(int index) const { return ReadItems(index); }
    // The index of the plug-in loaded from that folder, or -1.
    int IndexOfFolder(const QString &folder) const;

    // Loads the plug-in in folder and lists it; null when it failed (then it is already unloaded).
    std::shared_ptr<TPluginData> Add(const QString &folder);
    // Unlists and unloads the plug-in at index, once no relay is inside it.
    void UnloadPlugin(int index);

    void SetOnPluginEvent(TPluginEvent handler);
    void RaisePluginEvent(const QString &ClientID, int gEventType, const QString &gName, const QString &gValue);

    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data);
    void UiReady(const QString &clientId, const QString &ui, int a, int b, int c);
    void UiExit(const QString &clientId, const QString &ui);
    void ClientStatus(const QString &clientId, const QString &name, const QString &status, int code);
    // A device's MSG_OBJECT_DATA: NAME, WIDTH and HEIGHT found at any depth,
    // passed on as CLIENT_OBJECT_DATA with the whole text.
    void ObjectData(const QString &clientId, const QString &json);

private:
    template <class Call>
    void relay(const QString &errorText, bool errorIsInfo, Call call);

    QString m_folder;
    pn::platform::PluginLibraryLoader &m_loader;
    TPluginEvent m_onPluginEvent; // guarded by the process-wide callback lock

    mutable std::mutex m_listLock; // guards m_items and each item's m_inFlight
    std::condition_variable m_relaysDone;
    std::vector<std::shared_ptr<TPluginData>> m_items;

    friend struct PluginCallbackTarget;
    int m_callbacksInFlight = 0; // guarded by the process-wide callback lock
};
