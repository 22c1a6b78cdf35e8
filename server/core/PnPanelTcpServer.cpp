/*
 * Joins the panel server to the server module in both directions. The module's calls (activate,
 * send, deactivate) pass down to m_server, with the settings copied into a config at activation
 * and a failed status turned into an exception. Connection threads call up through the host
 * overrides, which type keys, set variables and hand device events to the listener manager first,
 * then to the plug-in manager. The overrides take no lock of their own, though several connections
 * may be in them at once.
 */
#include "server/core/PnPanelTcpServer.h"

#include "server/core/MainModuleWin.h"
#include "server/core/PluginManagerObj.h"
#include "server/listeners/PnListenerManagerObj.h"

#include "common/PnKeys.h"

#include <exception>
#include <stdexcept>

// The host base is private, so the cast has to be made here, inside the class; make_unique could
// not convert the reference itself. m_clients is declared before m_server and therefore already
// exists when its reference is passed.
TPnPanelTcpServer::TPnPanelTcpServer(TAppServerModule &module, bool loopbackOnly)
    : m_module(module), m_loopbackOnly(loopbackOnly), m_server(std::make_unique<TPnPanelServer>(static_cast<TPnPanelServerHost &>(*this), m_clients))
{
}

TPnPanelTcpServer::~TPnPanelTcpServer()
{
    // Waits without a time limit: connection threads call the overrides of this object and use
    // m_clients, so none may still run once the members start to go.
    m_server->Deactivate();
}

void TPnPanelTcpServer::Activate(int port)
{
    // Checked before the narrowing to quint16, which would wrap: 71113 would become 5577. Port 0
    // passes and lets the system choose; BoundPort then tells which.
    if (port < 0 || port > 65535)
        throw std::runtime_error("Could not bind socket: port " + std::to_string(port) + " is out of range");
    TPnPanelServerConfig config;
    config.DataFolder = m_module.DataFolder();
    config.UiFolder = m_module.UiFolder();
    config.Port = quint16(port);
    config.LoopbackOnly = m_loopbackOnly;
    config.MaxConnections = m_module.MaxConnections();
    const pn::Status status = m_server->Activate(config);
    if (!status)
        throw std::runtime_error(status.error().toStdString());
}

bool TPnPanelTcpServer::Deactivate(std::chrono::steady_clock::time_point until)
{
    return m_server->Deactivate(until);
}

bool TPnPanelTcpServer::Active() const
{
    return m_server->Active();
}

int TPnPanelTcpServer::BoundPort() const
{
    return m_server->Active() ? int(m_server->Port()) : 0;
}

void TPnPanelTcpServer::SetMaxConnections(int maxConnections)
{
    m_server->SetMaxConnections(maxConnections);
}

void TPnPanelTcpServer::Send(const QString &clientId, int type, const std::optional<QByteArray> &payload, bool broadcast)
{
    // An absent payload becomes a null pointer, which is sent as length 0.
    m_server->Send(clientId, type, payload ? &*payload : nullptr, broadcast);
}

void TPnPanelTcpServer::SendFrame(const QString &clientId, const QByteArray &frame, bool broadcast)
{
    m_server->SendFrame(clientId, frame, broadcast);
}

TPnPanelSettings TPnPanelTcpServer::PanelSettings() const
{
    const TServerSettings s = m_module.Settings();
    return {s.ServerKey, s.BlockKey, s.DefaultUi};
}

// The key object, the listener manager and the plug-in manager live from before activation to
// after deactivation, so connection threads always find them.
bool TPnPanelTcpServer::KeyPress(const QString &keyText)
{
    return m_module.Keys() && m_module.Keys()->KeyPress(keyText);
}

bool TPnPanelTcpServer::KeyDown(const QString &clientId, const QString &keyText)
{
    // The key object takes the text first and the owner second, the reverse of the host call.
    // ReleaseKeys later finds the held keys by this same id.
    return m_module.Keys() && m_module.Keys()->KeyDown(keyText, clientId);
}

bool TPnPanelTcpServer::KeyUp(const QString &clientId, const QString &keyText)
{
    return m_module.Keys() && m_module.Keys()->KeyUp(keyText, clientId);
}

void TPnPanelTcpServer::ReleaseKeys(const QString &clientId)
{
    if (auto *keys = m_module.Keys())
        keys->ReleaseOwner(clientId);
}

void TPnPanelTcpServer::ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                                    const QString &param2, const QString &data)
{
    if (auto *l = m_module.Listeners())
        l->ClientEvent(clientId, code, name, param1, param2, data);
    if (auto *p = m_module.PluginManager())
        p->ClientEvent(clientId, code, name, param1, param2, data);
}

void TPnPanelTcpServer::UiReady(const QString &clientId, const QString &ui)
{
    if (auto *l = m_module.Listeners())
        l->UiReady(clientId, ui, 0, 0, 0);
    if (auto *p = m_module.PluginManager())
        p->UiReady(clientId, ui, 0, 0, 0);
}

void TPnPanelTcpServer::UiExit(const QString &clientId, const QString &ui)
{
    if (auto *l = m_module.Listeners())
        l->UiExit(clientId, ui);
    if (auto *p = m_module.PluginManager())
        p->UiExit(clientId, ui);
}

void TPnPanelTcpServer::ClientStatus(const QString &clientId, const QString &name, const QString &status, int code)
{
    if (auto *l = m_module.Listeners())
        l->ClientStatus(clientId, name, status, code);
    if (auto *p = m_module.PluginManager())
        p->ClientStatus(clientId, name, status, code);
}

void TPnPanelTcpServer::ObjectData(const QString &clientId, const QString &json)
{
    // The plug-ins get the data even when the listeners refuse it.
    std::exception_ptr listenerError;
    // A listener's exception is kept until the plug-ins were called, then rethrown so that the
    // connection still ends.
    try {
        if (auto *l = m_module.Listeners())
            l->ObjectData(clientId, json);
    } catch (...) {
        listenerError = std::current_exception();
    }
    if (auto *p = m_module.PluginManager())
        p->ObjectData(clientId, json);
    if (listenerError)
        std::rethrow_exception(listenerError);
}

void TPnPanelTcpServer::SetVariable(const QString &name, const QString &value)
{
    m_module.SetVariable(name, value);
}
