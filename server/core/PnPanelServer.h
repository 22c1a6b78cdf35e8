#pragma once
// The panel server: the TCP server the devices connect to, the frames it
// answers and relays, the login of each device, the handling of their
// events. The module drives it through TPnTcpServer (PnPanelTcpServer.h):
// the variables tick, listener commands and pictures, and the shutdown
// message all leave through Send.
//
// Threads. One accept thread, and one thread per connection that reads its
// frames and runs everything a frame leads to (host calls included); a
// thread whose connection ended serves the next one that comes. Sends
// come from any thread: a frame is built (and compressed once) before any
// lock is taken; the connection list's lock is held only to pick the
// targets; each target is written to without blocking under its own send
// lock. What a device does not take at once waits in that connection's
// queue and is written by the connection's thread; a device that accepts
// no byte for the send deadline is dropped, so one device that stops
// reading never delays another. An idle connection sleeps in poll().
//
// Login. Until a device has logged in (name, then the key when the server
// has one) only its login frames act, and it receives nothing but the
// greeting and the login answers. Broadcasts reach logged-in devices only.
//
// Hostile or vanished peers. A peer that is gone is noticed by the kernel
// (user timeout on what we send, keep-alive while nothing is sent), so its
// connection ends and its keys go up within seconds. The door guard
// (common/DoorGuard.h) keeps the rest, per full peer address: connections
// that have not logged in are bounded apart from the logged-in devices
// (MAXCONNECTIONS counts those) and end at the login timeout; key checks
// are limited, a key waiting for its turn rather than being refused
// unchecked; a connection is closed after a few wrong keys; the log lines
// a connection causes are charged to its address.
//
// A device's frames never hold up the others' variables: a large value is
// compressed by the thread that sets it, and a variables frame goes ahead of
// the frames queued for a device before it (relayed events, panel files).
#include "common/DoorGuard.h"
#include "common/Result.h"
#include "server/core/PnListenerTCPServer.h"
#include "server/core/PnPanelServerHost.h"

#include <QByteArray>
#include <QString>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TPnPanelServerConfig {
    QString DataFolder; // where uimanager.cfg lies
    QString UiFolder;   // the panel files served to devices
    quint16 Port = 5577;
    bool LoopbackOnly = false; // listen on 127.0.0.1 only (tests, load driver)
    int MaxConnections = 40;   // 0 or less: no limit
    int SendDeadlineMs = 2000; // a device that takes no byte this long is dropped
    int ReadTimeoutMs = 5000;  // a frame left half-sent this long
    int GreetingPauseMs = 10;  // before each of the first two greeting frames
    int LoginTimeoutMs = 30000; // a connection not logged in this long is closed
    int PeerTimeoutMs = 3500;  // what we sent left unacknowledged this long: the peer is gone
    pn::TPnDoorLimits Door;    // key checks and connections not logged in
    // Where the lines connections cause are charged; null: the program's.
    pn::TPnLogLimiter *LogLimiter = nullptr;
};

inline constexpr int kWrongKeysPerConnection = 3;

// A new random client id: 36 characters, upper-case hexadecimal digits in
// groups of 8-4-4-4-12, without braces.
QString NewClientId();

class TPnPanelServer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // clients belongs to the caller and outlives the server.
    TPnPanelServer(TPnPanelServerHost &host, TSmartIdList &clients);
    ~TPnPanelServer(); // deactivates
    TPnPanelServer(const TPnPanelServer &) = delete;
    TPnPanelServer &operator=(const TPnPanelServer &) = delete;

    // Binds and starts accepting. Fails (and stays inactive) when the port
    // cannot be had.
    pn::Status Activate(const TPnPanelServerConfig &config);
    // Stops accepting, lets each connection write what it still has queued
    // (within the send deadline), closes every connection and waits until
    // every connection thread has ended, at most until `until`. False when
    // one still runs then (inside a host call that does not return): it is
    // left, and the server must not be destroyed while it runs; the
    // destructor waits for it.
    bool Deactivate(TimePoint until = TimePoint::max());
    bool Active() const { return m_active.load(); }
    // The bound port (useful when 0 was asked for).
    quint16 Port() const { return m_boundPort; }
    void SetMaxConnections(int limit) { m_maxConnections.store(limit); }
    int ConnectionCount() const;

    // One frame. broadcast false: to the connection whose client id is
    // clientId, logged in or not. broadcast true: to every logged-in
    // connection but clientId's (an empty id reaches all). No payload:
    // length 0. Safe from any thread holding none of the module's locks.
    void Send(const QString &clientId, int type, const QByteArray *payload, bool broadcast);
    void SendText(const QString &clientId, int type, const QString &text, bool broadcast);
    // The same with the frame already built. A variables frame, from
    // either, goes ahead of what each device still has queued.
    void SendFrame(const QString &clientId, const QByteArray &frame, bool broadcast);
    // Connections that have not logged in (closed ones not yet let go aside).
    int WaitingCount() const { return m_guard ? m_guard->waiting() : 0; }

    class Connection; // internal

private:
    pn::TPnLogLimiter &logLimiter() const;
    int loggedInCount() const;
    bool awaitKeyCheck(Connection &conn);
    bool takeDevicePlace(Connection &conn);
    void waitAgain(Connection &conn);
    void closeToMakeRoom(std::uint64_t id, const QString &newcomer);
    bool waitForConnections(TimePoint until);
    void acceptLoop();
    void admit(int fd, const sockaddr_storage &peer);
    void serveConnections(std::shared_ptr<Connection> conn);
    void runConnection(const std::shared_ptr<Connection> &conn);
    void connectionStart(Connection &conn);
    void connectionLoop(Connection &conn);
    void connectionEnd(Connection &conn);
    bool handleFrames(Connection &conn);
    void HandleClientMessage(Connection &conn, TSmartIdListData &entry, int type, const QByteArray &payload);
    void EventHandler(TSmartIdListData &entry, const QByteArray &payload);
    void handleGetUi(Connection &conn, const QString &name);
    void handleUiList(Connection &conn);
    void sendFrame(const QString &clientId, const QByteArray &frame, bool broadcast, bool ahead);

    TPnPanelServerHost &m_host;
    TSmartIdList &m_clients;
    TPnPanelServerConfig m_config;

    std::atomic<bool> m_active{false};
    std::atomic<int> m_maxConnections{40};
    quint16 m_boundPort = 0;
    int m_listenFd = -1;
    int m_stopFd = -1; // eventfd that wakes the accept thread
    std::thread m_acceptThread;

    // The connection list. Also guards each connection's entry pointer.
    mutable std::mutex m_connMutex;
    std::vector<std::shared_ptr<Connection>> m_connections;

    // Connection threads are detached; deactivation waits for this to drop
    // to 0. A thread whose connection ended waits a while for the next one.
    struct Worker {
        std::shared_ptr<Connection> next;
        std::condition_variable wake;
    };
    static constexpr int kIdleWorkers = 64;
    std::mutex m_threadsMutex; // guards what follows
    std::condition_variable m_threadsDone;
    int m_threadCount = 0;
    std::vector<Worker *> m_idleWorkers;

    std::atomic<std::uint64_t> m_nextId{0};
    std::unique_ptr<pn::TPnDoorGuard> m_guard; // made at activation, with its limits
};
