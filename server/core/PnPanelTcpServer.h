#pragma once
// The module's TCP server: the panel server (PnPanelServer.h) plugged into
// TAppServerModule. It reads the module's settings, types through its key
// object, calls its listener manager and stores "VALUE" variables in its
// variables list; it owns the client list of the connected panels.
#include "server/core/PnListenerTCPServer.h"
#include "server/core/PnPanelServer.h"
#include "server/core/PnTcpServer.h"

#include <memory>

class TAppServerModule;

class TPnPanelTcpServer : public TPnTcpServer, private TPnPanelServerHost {
public:
    // loopbackOnly: listen on 127.0.0.1 only (tests and the load driver).
    explicit TPnPanelTcpServer(TAppServerModule &module, bool loopbackOnly = false);
    ~TPnPanelTcpServer() override;

    void Activate(int port) override;
    bool Deactivate(std::chrono::steady_clock::time_point until) override;
    bool Active() const override;
    int BoundPort() const override;
    void SetMaxConnections(int maxConnections) override;
    void Send(const QString &clientId, int type, const std::optional<QByteArray> &payload, bool broadcast) override;
    void SendFrame(const QString &clientId, const QByteArray &frame, bool broadcast) override;

    TSmartIdList &Clients() { return m_clients; }
    TPnPanelServer &Server() { return *m_server; }

private:
    TPnPanelSettings PanelSettings() const override;
    bool KeyPress(const QString &keyText) override;
    bool KeyDown(const QString &clientId, const QString &keyText) override;
    bool KeyUp(const QString &clientId, const QString &keyText) override;
    void ReleaseKeys(const QString &clientId) override;
    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data) override;
    void UiReady(const QString &clientId, const QString &ui) override;
    void UiExit(const QString &clientId, const QString &ui) override;
    void ClientStatus(const QString &clientId, const QString &name, const QString &status, int code) override;
    void ObjectData(const QString &clientId, const QString &json) override;
    void SetVariable(const QString &name, const QString &value) override;

    TAppServerModule &m_module;
    const bool m_loopbackOnly;
    TSmartIdList m_clients; // declared first: outlives the server's connections
    std::unique_ptr<TPnPanelServer> m_server;
};
