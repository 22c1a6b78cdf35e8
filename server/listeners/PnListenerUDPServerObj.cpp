/*
 * Keeps one UDP port bound and empties it of whatever arrives, with the port number as the only
 * setting of its own. Start binds the socket, then ties both its readyRead signal and a
 * zero-interval timer to DatagramReceived, which drains in bounded turns. Both connections have
 * m_context as receiver, so release, shared by Start, Stop and the destructor, cuts them by
 * destroying it first. The port number is read and written under the settings lock; the socket and
 * timer are used without it.
 */
#include "server/listeners/PnListenerUDPServerObj.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <sys/socket.h>

// Datagrams taken in one turn of the event loop; the rest wait for the next
// turn, so senders never hold up the loop's other work.
static constexpr int kDatagramsPerTurn = 64;

TPnListenerUDPServer::TPnListenerUDPServer(TPnListenerMessenger *messenger) : TPnListenerBase(messenger)
{
    setName(QStringLiteral("UDP Server"));
    setDescription(QStringLiteral("UDP Server"));
}

TPnListenerUDPServer::~TPnListenerUDPServer()
{
    release();
}

int TPnListenerUDPServer::Port() const
{
    std::lock_guard lock(SettingsLock());
    return m_port;
}

void TPnListenerUDPServer::setPort(int port)
{
    std::lock_guard lock(SettingsLock());
    m_port = port;
}

quint16 TPnListenerUDPServer::BoundPort() const
{
    return m_server && m_server->state() == QAbstractSocket::BoundState ? m_server->localPort() : 0;
}

pn::Json TPnListenerUDPServer::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    settings["port"] = Port();
    return Element(std::move(settings));
}

void TPnListenerUDPServer::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (LoadBaseKey(it.key(), it.value()))
            continue;
        // The range isn't checked here: 70000 loads without complaint and makes Start throw. Keys
        // of other names are skipped.
        if (it.key() == "port")
            setPort(int(pn::jsonInteger(it.value())));
    }
}

void TPnListenerUDPServer::Start()
{
    PnLog().Info(QStringLiteral("Starting UDP listener: ") + Name());
    // A second Start must give up the old socket first, since the unshared port couldn't be bound
    // again beside it.
    release();
    const int port = Port();
    // Checked before the cast to quint16, where 65536 would wrap to 0 and bind a port of the
    // system's choice.
    if (port < 0 || port > 65535)
        throw std::runtime_error("UDP listener port out of range: " + std::to_string(port));
    m_context = std::make_unique<QObject>();
    m_server = std::make_unique<QUdpSocket>();
    // Not shared: while it runs, the port is this listener's alone.
    if (!m_server->bind(QHostAddress::Any, quint16(port), QAbstractSocket::DontShareAddress)) {
        // The reason is taken from the socket before release destroys it.
        const std::string why = m_server->error() == QAbstractSocket::AddressInUseError
            ? pn::listeners::portTakenText(quint16(port), SOCK_DGRAM)
            : m_server->errorString().toStdString();
        release();
        throw std::runtime_error("UDP listener can't bind port " + std::to_string(port) + ": " + why);
    }
    m_more = std::make_unique<QTimer>();
    m_more->setSingleShot(true);
    m_more->setInterval(0);
    QObject::connect(m_more.get(), &QTimer::timeout, m_context.get(), [this] { DatagramReceived(); });
    QObject::connect(m_server.get(), &QUdpSocket::readyRead, m_context.get(), [this] { DatagramReceived(); });
    setRunning(true);
}

void TPnListenerUDPServer::Stop()
{
    PnLog().Info(QStringLiteral("Stopping UDP listener: ") + Name());
    release();
    setRunning(false);
}

void TPnListenerUDPServer::release()
{
    m_context.reset();
    m_more.reset();
    if (m_server)
        m_server->close();
    m_server.reset();
}

void TPnListenerUDPServer::DatagramReceived()
{
    for (int n = 0; m_server && m_server->hasPendingDatagrams(); ++n) {
        if (n == kDatagramsPerTurn) {
            // With 150 datagrams waiting, the turns take 64, 64 and 22. The count is looked at
            // only when another datagram is pending, so exactly 64 end without starting the timer.
            m_more->start();
            return;
        }
        m_server->receiveDatagram(); // taken and dropped
    }
}

void registerUdpServerListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerUDPServer::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerUDPServer>(m); });
}
