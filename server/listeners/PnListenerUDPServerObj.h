#pragma once
// The UDP listener: holds a UDP port open while it runs. Datagrams have no
// effect; they are read and dropped, a few at a time in each turn of the
// event loop. Only listeners.cfg creates it.
#include "server/listeners/PnListenerBaseObj.h"

#include <memory>

class QObject;
class QTimer;
class QUdpSocket;

class TPnListenerUDPServer final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerUDPServer";
    explicit TPnListenerUDPServer(TPnListenerMessenger *messenger);
    ~TPnListenerUDPServer() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &, int, const QString &, const QString &, const QString &,
                     const QString &) override {}
    // Binds the port on all local addresses; throws when it can't.
    void Start() override;
    void Stop() override;

    int Port() const;
    void setPort(int port); // 0: the system picks a free port
    // The port bound (the system's choice for 0); 0 when stopped.
    quint16 BoundPort() const;

    void DatagramReceived();

private:
    void release();
    int m_port = 0;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QUdpSocket> m_server;
    std::unique_ptr<QTimer> m_more; // takes the datagrams left for the next turn
};

void registerUdpServerListener();
