#pragma once
// The module's TCP server as the module drives it: activated at the end of
// start-up, sent MSG_SHUTDOWN and deactivated at the start of shutdown. The
// panel protocol implements it; TListenOnlyTcpServer only holds the port.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTcpServer;

class TPnTcpServer {
public:
    virtual ~TPnTcpServer() = default;
    // Listens on every local address, IPv4 and IPv6 where the system has it.
    // Throws std::runtime_error with the reason when the port can't be bound.
    virtual void Activate(int port) = 0;
    // Closes every connection and waits until its thread ended, at most
    // until `until`. False when a connection thread still runs then (stuck
    // in a call that does not return): it is left running, and the server
    // and whatever that thread reaches must then stay until the process
    // ends.
    virtual bool Deactivate(std::chrono::steady_clock::time_point until) = 0;
    virtual bool Active() const = 0;
    // The port actually bound (differs from the setting only for port 0).
    virtual int BoundPort() const = 0;
    // Most simultaneous connections, 0 or less for no limit; applies at once.
    virtual void SetMaxConnections(int maxConnections) = 0;
    // One frame to clientId, or with broadcast to every logged-in client
    // except clientId. No payload: length 0.
    virtual void Send(const QString &clientId, int type, const std::optional<QByteArray> &payload,
                      bool broadcast) = 0;
    // The same with the frame already built (header and zlib stream).
    virtual void SendFrame(const QString &clientId, const QByteArray &frame, bool broadcast) = 0;
};

// Binds the port and refuses every connection: what the module runs when no
// protocol is plugged in.
class TListenOnlyTcpServer : public TPnTcpServer {
public:
    TListenOnlyTcpServer();
    ~TListenOnlyTcpServer() override;
    void Activate(int port) override;
    bool Deactivate(std::chrono::steady_clock::time_point until) override;
    bool Active() const override;
    int BoundPort() const override;
    void SetMaxConnections(int) override {}
    void Send(const QString &, int, const std::optional<QByteArray> &, bool) override {}
    void SendFrame(const QString &, const QByteArray &, bool) override {}

private:
    std::unique_ptr<QTcpServer> m_server;
};
