/*
 * Holds the port while no panel protocol is plugged in: Activate listens, and the newConnection
 * handler drops each connection as it arrives.
 */
#include "server/core/PnTcpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

TListenOnlyTcpServer::TListenOnlyTcpServer()
    : m_server(std::make_unique<QTcpServer>())
{
    // The server is also the context object, so the handler goes with it and never runs on a
    // destroyed this. The loop empties the queue of pending connections.
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
}

// Defined here because unique_ptr needs the complete QTcpServer, which the header only declares.
TListenOnlyTcpServer::~TListenOnlyTcpServer() = default;

void TListenOnlyTcpServer::Activate(int port)
{
    if (port < 0 || port > 65535)
        throw std::runtime_error("Could not bind socket: port " + std::to_string(port) + " is out of range");
    if (!m_server->listen(QHostAddress::Any, quint16(port)))
        throw std::runtime_error("Could not bind socket on port " + std::to_string(port) + ": "
                                 + m_server->errorString().toStdString());
}

bool TListenOnlyTcpServer::Deactivate(std::chrono::steady_clock::time_point)
{
    m_server->close();
    return true;
}

bool TListenOnlyTcpServer::Active() const
{
    return m_server->isListening();
}

int TListenOnlyTcpServer::BoundPort() const
{
    return m_server->isListening() ? int(m_server->serverPort()) : 0;
}
