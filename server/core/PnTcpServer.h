#pragma once
// The module's TCP server as the module drives it: activated at the end of
// start-up, sent MSG_SHUTDOWN and deactivated at the start of shutdown. The
// panel protocol implements it; TListenOnlyTcpServer only holds the port.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QTcpServer;

class TPnTcpServer {
public:
    virtual ~TPnTcpServer() = default;
    // Listens on every local address, IPv4 and IPv6 where the system has it.
    // Throws std::runtime_error with the reason when the port can't be bound.
    virtual void Activate(int port) = 0;
    // Closes every connection; when it returns no connection thread runs.
    virtual void Deactivate() = 0;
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
    void Deactivate() override;
    bool Active() const override;
    int BoundPort() const override;
    void SetMaxConnections(int) override {}
    void Send(const QString &, int, const std::optional<QByteArray> &, bool) override {}
    void SendFrame(const QString &, const QByteArray &, bool) override {}

private:
    std::unique_ptr<QTcpServer> m_server;
};
