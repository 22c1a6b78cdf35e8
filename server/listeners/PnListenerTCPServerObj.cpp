/*
 * Takes TCP clients, cuts the bytes they send into JSON objects and carries out each as a command,
 * answering in JSON on the same connection. Start opens the port; from then on data runs from
 * ClientConnect through ClientExecute and ServeClient to HandleRequest and WriteReply. A client
 * with work left after its share of time goes into m_waiting, which NextTurns empties, while
 * GuardTurn brings back held key checks and ends connections whose time is up. These paths share
 * m_clients, whose entry for a socket holds the connection's state and is gone after
 * ClientDisconnect, so they look it up again instead of keeping references.
 */
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/TextUtil.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <utility>

namespace {

// The work one client gets in one turn of the event loop: the rest waits
// for its next turn, so however fast clients send, the loop keeps up its
// other work (the variables broadcast above all).
constexpr int kRequestsPerTurn = 32;
// Three milliseconds. It is tested between pieces, so a single long request can run past it; the
// turn then ends before the next piece is taken.
constexpr qint64 kTurnNs = 3'000'000;
constexpr qint64 kReadChunk = 16 * 1024;
// Bytes taken from a client ahead of its requests being handled; past it
// the client waits on its own connection.
constexpr qint64 kReadBuffer = 64 * 1024;
// Replies a client has not taken; past it the client is dropped.
constexpr qint64 kMaxUnsent = 256 * 1024;

} // namespace

// State of one connection, owned by m_clients under its socket. The socket itself is released
// separately with deleteLater, and a reference to this struct dies as soon as ClientDisconnect
// erases the entry.
struct TPnListenerTCPServer::Client {
    QTcpSocket *socket = nullptr;
    std::uint64_t id = 0; // as the door guard knows it
    QString PeerIP;
    // Set again when Closing begins, so GuardTurn measures two spans with it: kAuthoriseWithinMs
    // for a client still to give its key, two seconds for one being closed.
    pn::DoorClock::time_point since; // connected, or closing
    bool LoggedIn = false; // authorised
    // Stays true after a right key, which is why GuardTurn tests it together with LoggedIn.
    bool Guarded = false;  // counted by the guard while not authorised
    // Keeps a client from being queued twice. It also stays true while NextTurns holds the list
    // swapped out, until that client's turn begins.
    bool Waiting = false;  // in the queue for a turn
    bool Overrun = false;  // holds more unsent replies than allowed
    bool Closed = false;   // gone, with requests still to handle
    bool Closing = false;  // closed by us after its wrong keys
    int wrongKeys = 0;
    // While this is not empty no later request of the client is taken, so requests are handled and
    // answered in the order they came.
    QByteArray keyRequest; // a KEY request waiting for its check
    pn::DoorClock::time_point turnAt;
    TJsonObjectSplitter requests;
};

// Clears the scan state but not the buffer, which may already hold the start of the next request.
// It belongs after a finished object has been removed.
void TJsonObjectSplitter::reset()
{
    m_scanned = 0;
    m_depth = 0;
    m_inString = false;
    m_escape = false;
}

// Gives the next piece of the stream, or None until more bytes come. With {"a":1}{"b" in the
// buffer, the first call returns the leading 7 bytes as an Object; the second returns None with
// m_scanned 4 and depth 1. Once :2} is appended, scanning resumes at offset 4 and the second
// object is complete.
TJsonObjectSplitter::Piece TJsonObjectSplitter::next(QByteArray &piece)
{
    // Zero means that no object is begun, so only here may blanks be dropped and junk be
    // recognised.
    if (m_scanned == 0) {
        qsizetype start = 0;
        // The cast to uchar matters where char is signed: bytes from 0x80 up would otherwise be
        // negative and count as blanks.
        while (start < m_buffer.size() && uchar(m_buffer[start]) <= ' ')
            ++start;
        m_buffer.remove(0, start);
        if (m_buffer.isEmpty())
            return Piece::None;
        if (m_buffer[0] != '{') {
            // Junk ends at the next opening brace, so abc{"x":1} yields abc as Junk and then the
            // object. With no brace the whole buffer is junk.
            qsizetype end = m_buffer.indexOf('{');
            if (end < 0)
                end = m_buffer.size();
            piece = m_buffer.left(end);
            m_buffer.remove(0, end);
            return Piece::Junk;
        }
    }
    for (qsizetype i = m_scanned; i < m_buffer.size(); ++i) {
        const char c = m_buffer[i];
        // Brackets inside strings must not count: in {"a":"}"} the first closing brace is text,
        // and the object ends at the second one.
        if (m_inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string.
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            // Both kinds of bracket share one counter. A mismatched pair such as {] therefore ends
            // a piece too, and the parsing in HandleRequest has to judge it.
            ++m_depth;
        } else if (c == '}' || c == ']') {
            // The buffer starts with an opening brace here, so the depth is at least 1 before any
            // closing bracket and can't go below zero.
            if (--m_depth == 0) {
                piece = m_buffer.left(i + 1);
                m_buffer.remove(0, i + 1);
                reset();
                return Piece::Object;
            }
        }
    }
    // Bytes already looked at are not scanned again when more arrive, so a long request coming in
    // many small chunks still costs one pass.
    m_scanned = m_buffer.size();
    return Piece::None;
}

// Walks the full length of the longer value and gathers differences instead of stopping at the
// first, so the time doesn't tell how many leading bytes match. Two empty values are equal.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    // The lengths must count on their own: a shorter value is padded with zeros below, so "a" and
    // "a" followed by a zero byte would otherwise compare equal.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? uchar(a[i]) : 0u;
        const unsigned y = i < b.size() ? uchar(b[i]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

namespace {

// A request member as text: strings as they are, numbers and booleans as
// their JSON text, null as empty. Objects and arrays are refused.
QString memberText(const pn::Json &request, const char *key)
{
    // A missing member is treated like null, so callers can't tell it from an empty text. A p2 of
    // 5 becomes "5", and true becomes "true".
    auto it = request.find(key);
    if (it == request.end() || it->is_null())
        return QString();
    if (it->is_string())
        return pn::jsonString(*it);
    if (it->is_primitive())
        return QString::fromStdString(it->dump());
    throw std::runtime_error(std::string("request member \"") + key + "\" is not a text");
}

// A client's coming, refusal or going: it may draw on its address's own
// share of the log.
void doorLine(const QString &text)
{
    TPnLogDoorScope door;
    PnLog().Info(text);
}

} // namespace

TPnListenerTCPServer::TPnListenerTCPServer(TPnListenerMessenger *messenger) : TPnListenerBase(messenger)
{
    setName(QStringLiteral("TCP Server"));
    setDescription(QStringLiteral("TCP Server"));
}

TPnListenerTCPServer::~TPnListenerTCPServer()
{
    // Without reports, so that no variable is set from a listener being destroyed.
    closeAll(false);
}

int TPnListenerTCPServer::Port() const
{
    std::lock_guard lock(SettingsLock());
    return m_port;
}

// Only stores the number. The range is checked in Start, and a port already listening stays as it
// is until then.
void TPnListenerTCPServer::setPort(int port)
{
    std::lock_guard lock(SettingsLock());
    m_port = port;
}

QString TPnListenerTCPServer::Key() const
{
    std::lock_guard lock(SettingsLock());
    return m_key.Plain();
}

void TPnListenerTCPServer::setKey(const QString &key)
{
    std::lock_guard lock(SettingsLock());
    m_key.setPlain(key);
}

// While this is true clients are not let in on connecting and no KEY request is accepted, even if
// the plain key reads as empty.
bool TPnListenerTCPServer::KeyUnreadable() const
{
    std::lock_guard lock(SettingsLock());
    return m_key.Unopened();
}

QString TPnListenerTCPServer::Prefix() const
{
    std::lock_guard lock(SettingsLock());
    return m_prefix;
}

void TPnListenerTCPServer::setPrefix(const QString &prefix)
{
    std::lock_guard lock(SettingsLock());
    m_prefix = prefix;
}

// The port really bound, which differs from Port() when that is 0 and the system picks a free one.
// It is 0 while nothing listens.
quint16 TPnListenerTCPServer::ListeningPort() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

pn::Json TPnListenerTCPServer::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    // Filled under the lock but reported after it is released, so the lock covers no more than
    // reading the settings.
    QString sealError;
    {
        std::lock_guard lock(SettingsLock());
        settings["port"] = m_port;
        settings["key"] = pn::toJson(m_key.Stored(&sealError));
        settings["prefix"] = pn::toJson(m_prefix);
    }
    if (!sealError.isEmpty())
        TListenerSaveProblems::Report(QStringLiteral("TCP listener \"") + Name()
                                      + QStringLiteral("\": the key can't be sealed, the one read from the file is kept: ")
                                      + sealError);
    return Element(std::move(settings));
}

// Members not in the settings leave their current values, and unknown ones are ignored. A key that
// can't be opened is logged and loading goes on, whereas settings that are no object throw.
void TPnListenerTCPServer::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (LoadBaseKey(it.key(), it.value()))
            continue;
        if (it.key() == "port") {
            setPort(int(pn::jsonInteger(it.value())));
        } else if (it.key() == "prefix") {
            setPrefix(pn::jsonString(it.value()));
        } else if (it.key() == "key") {
            const QString stored = pn::jsonString(it.value());
            QString openError;
            {
                std::lock_guard lock(SettingsLock());
                openError = m_key.Load(stored);
            }
            if (!openError.isEmpty())
                PnLog().Error(QStringLiteral("TCP listener key can't be opened: ") + openError);
        }
    }
}

void TPnListenerTCPServer::WriteVariableNames() const
{
    const QString p = Prefix();
    TPnListenerBase::WriteVariableNames({p + QStringLiteral("connected"), p + QStringLiteral("disconnected"),
                                         p + QStringLiteral("ip"), p + QStringLiteral("name")});
}

// Also serves as a restart, since closeAll first drops whatever an earlier Start left. When it
// throws, no server, timer or context remains and setRunning(true) is not reached.
void TPnListenerTCPServer::Start()
{
    PnLog().Info(QStringLiteral("Starting TCP listener: ") + Name());
    {
        std::lock_guard lock(SettingsLock());
        // Has to come before WriteVariableNames and the first client, as both build variable names
        // from the stored prefix.
        m_prefix = AdjustPrefix(m_prefix);
    }
    closeAll(true);
    const int port = Port();
    // Checked before the cast to quint16, which would turn 65536 into 0 and so into a port of the
    // system's choice.
    if (port < 0 || port > 65535)
        throw std::runtime_error("TCP listener port out of range: " + std::to_string(port));
    // Receiver of the connections made below and in ClientConnect. Destroying it cuts them all, so
    // no lambda holding this runs after closeAll.
    m_context = std::make_unique<QObject>();
    m_turns = std::make_unique<QTimer>();
    // A single shot at interval 0 fires when the event loop comes round again, after events
    // already pending. Wait arms it anew while clients are queued.
    m_turns->setSingleShot(true);
    m_turns->setInterval(0);
    QObject::connect(m_turns.get(), &QTimer::timeout, m_context.get(), [this] { NextTurns(); });
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress::Any, quint16(port))) {
        // The reason is read before the server is reset, since the error goes with it.
        const std::string why = m_server->serverError() == QAbstractSocket::AddressInUseError
            ? pn::listeners::portTakenText(quint16(port), SOCK_STREAM)
            : m_server->errorString().toStdString();
        m_server.reset();
        m_turns.reset();
        m_context.reset();
        throw std::runtime_error("TCP listener can't listen on port " + std::to_string(port) + ": " + why);
    }
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_context.get(), [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            ClientConnect(socket);
    });
    WriteVariableNames();
    setRunning(true);
}

void TPnListenerTCPServer::Stop()
{
    PnLog().Info(QStringLiteral("Stopping TCP listener: ") + Name());
    closeAll(true);
    setRunning(false);
}

// Ends everything Start set up; running it with nothing open is fine. With report, each client
// goes through ClientDisconnect and sets its variable; without it, clients are dropped silently.
void TPnListenerTCPServer::closeAll(bool report)
{
    // Listening ends first, so no newcomer is added while the clients are taken out.
    if (m_server)
        m_server->close();
    while (!m_clients.empty()) {
        // Takes the first entry each round, because both branches erase it and an iterator kept
        // across them would be invalid.
        QTcpSocket *socket = m_clients.begin()->first;
        if (report) {
            ClientDisconnect(socket);
        } else {
            m_guard.leave(m_clients.begin()->second->id);
            m_clients.erase(m_clients.begin());
            // Signals are cut before abort, which would otherwise emit disconnected and enter the
            // handler for a client already erased.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        }
    }
    m_waiting.clear();
    m_server.reset();
    m_turns.reset();
    m_guardTurns.reset();
    m_context.reset();
}

pn::TPnLogLimiter &TPnListenerTCPServer::logLimiter() const
{
    return pn::listeners::peerLogLimiter(Messenger());
}

// Needs m_context, so it works between Start and closeAll. A timer already running is left alone,
// because starting it again would push its next tick back.
void TPnListenerTCPServer::startGuardTurns()
{
    if (!m_guardTurns) {
        m_guardTurns = std::make_unique<QTimer>();
        m_guardTurns->setInterval(100);
        QObject::connect(m_guardTurns.get(), &QTimer::timeout, m_context.get(), [this] { GuardTurn(); });
    }
    if (!m_guardTurns->isActive())
        m_guardTurns->start();
}

void TPnListenerTCPServer::GuardTurn()
{
    const auto now = m_guard.now();
    // Due clients are collected first and handled afterwards: both ClientDisconnect and
    // ClientExecute can erase entries of m_clients, which would break the loop over it.
    std::vector<QTcpSocket *> due;
    bool more = false;
    for (const auto &[socket, c] : m_clients) {
        if (c->Closing) {
            // Its last reply had two seconds to leave.
            if (now - c->since >= std::chrono::seconds(2))
                due.push_back(socket);
            more = true;
        } else if (c->Guarded && !c->LoggedIn) {
            if (now - c->since >= std::chrono::milliseconds(kAuthoriseWithinMs) || (!c->keyRequest.isEmpty() && now >= c->turnAt))
                due.push_back(socket);
            more = true;
        }
    }
    for (QTcpSocket *socket : due) {
        auto it = m_clients.find(socket);
        // Handling an earlier client of the list may have removed this one.
        if (it == m_clients.end())
            continue;
        Client &c = *it->second;
        pn::TPnAddressLogGate gate(logLimiter(), c.PeerIP);
        TPnLogGateScope scope(&gate);
        if (c.Closing) {
            ClientDisconnect(socket);
        } else if (now - c.since >= std::chrono::milliseconds(kAuthoriseWithinMs)) {
            doorLine(QStringLiteral("[L-TCP ] %1 sent no right key within %2 s; connection closed")
                         .arg(c.PeerIP)
                         .arg(kAuthoriseWithinMs / 1000));
            ClientDisconnect(socket);
        } else {
            ClientExecute(socket); // its key's turn
        }
    }
    // Judged by the first pass, so the timer outlives its last client by one tick: that client is
    // closed in this run, and the next run, 100 ms later, finds nobody and stops.
    if (!more && m_guardTurns)
        m_guardTurns->stop();
}

void TPnListenerTCPServer::ClientConnect(QTcpSocket *socket)
{
    // Sockets from the server are its children and would be deleted with it. Without a parent,
    // each is released by deleteLater in the code that drops it.
    socket->setParent(nullptr);
    const QString ip = pn::listeners::peerAddressText(socket->peerAddress());
    pn::TPnAddressLogGate gate(logLimiter(), ip);
    TPnLogGateScope scope(&gate);
    bool open = false;
    {
        std::lock_guard lock(SettingsLock());
        // Open means that clients need no key. A stored key that couldn't be opened still counts
        // as a key, or losing access to it would let everybody in.
        open = m_key.Plain().isEmpty() && !m_key.Unopened();
    }
    // Numbers are not reused the way socket addresses can be, so the guard can't take a new client
    // for an old one.
    const std::uint64_t id = ++m_nextId;
    if (!open) {
        // Clients not authorised wait apart; one past its first seconds may
        // make room, and a newcomer finding none is turned away unanswered.
        const auto room = m_guard.arrive(id, ip);
        if (room.giveWay) {
            for (const auto &[other, c] : m_clients)
                if (c->id == room.giveWay) {
                    doorLine(QStringLiteral("[L-TCP ] %1 not authorised; connection closed to make room for a newcomer from %2")
                                 .arg(c->PeerIP, ip));
                    ClientDisconnect(other);
                    // The loop must end here, since ClientDisconnect has just erased the entry it
                    // stands on.
                    break;
                }
        }
        if (!room.admitted) {
            // This socket has not entered m_clients and has no signals connected, so it is
            // released directly and no variable tells of it.
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
    auto client = std::make_unique<Client>();
    client->socket = socket;
    client->id = id;
    client->PeerIP = ip;
    client->since = m_guard.now();
    client->Guarded = !open;
    // Taken before the pointer is moved into the map; the object itself stays where it is, so the
    // reference holds.
    Client &c = *client;
    m_clients[socket] = std::move(client);
    socket->setReadBufferSize(kReadBuffer);
    QObject::connect(socket, &QTcpSocket::readyRead, m_context.get(), [this, socket] { ClientExecute(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, m_context.get(), [this, socket] {
        // What it sent before it went is still handled, in its turns.
        auto it = m_clients.find(socket);
        // A client waiting for a turn is only marked. ServeClient works off what is buffered and
        // removes it once nothing more can be read.
        if (it != m_clients.end() && it->second->Waiting)
            it->second->Closed = true;
        else
            ClientDisconnect(socket);
    });
    try {
        WriteReply(c, QStringLiteral("WELCOME"), QStringLiteral("Panelon TCP Server"));
        // The guard's timer is started before any variable is set, so an exception from
        // SetVariable can't leave a client without its time limit.
        c.LoggedIn = open;
        if (!open)
            startGuardTurns();
        const QString p = Prefix();
        SetVariable(p + QStringLiteral("connected"), c.PeerIP);
        SetVariable(p + QStringLiteral("ip"), c.PeerIP);
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[L-TCP Connecting] ") + QString::fromUtf8(e.what()));
    }
}

// Entry for new data and for a held key whose turn has come. A queued client is left to NextTurns,
// so fast sending earns it no extra turns.
void TPnListenerTCPServer::ClientExecute(QTcpSocket *socket)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end() || it->second->Waiting)
        return; // its turn comes
    if (ServeClient(socket))
        Wait(socket);
}

void TPnListenerTCPServer::Wait(QTcpSocket *socket)
{
    // at() relies on the entry being there: callers come here right after ServeClient returned
    // true, which it does with the client still in the map.
    m_clients.at(socket)->Waiting = true;
    m_waiting.push_back(socket);
    if (m_turns && !m_turns->isActive())
        m_turns->start();
}

void TPnListenerTCPServer::NextTurns()
{
    std::vector<QTcpSocket *> turn;
    // Clients queued again during this pass land in the emptied m_waiting and wait for the next
    // one. A client with 100 short requests buffered thus takes four turns of 32, 32, 32 and 4 if
    // time doesn't end them sooner, with the others served in between.
    turn.swap(m_waiting);
    for (QTcpSocket *socket : turn) {
        auto it = m_clients.find(socket);
        // ClientDisconnect clears m_waiting but not this local list, so a client dropped during
        // the pass can still be named here.
        if (it == m_clients.end())
            continue;
        it->second->Waiting = false;
        if (ServeClient(socket))
            Wait(socket);
    }
}

// Serves one client for at most one turn. True means the turn ran out and the client must be
// queued again; false means it has no data, waits for its key check, is closing or is gone.
bool TPnListenerTCPServer::ServeClient(QTcpSocket *socket)
{
    QElapsedTimer clock;
    clock.start();
    int handled = 0;
    auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return false;
    // What it causes in the log is charged to its address.
    pn::TPnAddressLogGate gate(logLimiter(), found->second->PeerIP);
    TPnLogGateScope scope(&gate);
    try {
        for (;;) {
            // Looked up afresh each round, because handling the previous request may have led to
            // the client's removal.
            auto it = m_clients.find(socket);
            if (it == m_clients.end())
                return false;
            Client &c = *it->second;
            if (c.Closing)
                return false;
            if (!c.keyRequest.isEmpty()) {
                if (m_guard.now() < c.turnAt)
                    return false; // the guard's turns bring it back
                ++handled;
                // The field is emptied before the call, as HandleRequest fills it again if the
                // guard puts the check off once more.
                if (!HandleRequest(c, std::exchange(c.keyRequest, QByteArray())))
                    return false;
                continue;
            }
            if (c.Overrun) {
                TPnLogDoorScope door;
                PnLog().Error(QStringLiteral("[L-TCP SENDING] ") + c.PeerIP + QStringLiteral(" takes no replies (")
                              + QString::number(socket->bytesToWrite())
                              + QStringLiteral(" bytes unsent); connection closed"));
                ClientDisconnect(socket);
                return false;
            }
            // Tested before a piece is taken out of the buffer, so ending the turn loses no
            // request.
            if (handled >= kRequestsPerTurn || clock.nsecsElapsed() > kTurnNs)
                return true;
            QByteArray piece;
            const TJsonObjectSplitter::Piece kind = c.requests.next(piece);
            if (kind == TJsonObjectSplitter::Piece::None) {
                // Tested before more is read, which keeps a request that never ends from growing
                // the buffer without bound.
                if (c.requests.overflowed()) {
                    TPnLogDoorScope door;
                    PnLog().Error(QStringLiteral("[L-TCP IExecute] request longer than ")
                                  + QString::number(TJsonObjectSplitter::kMaxPending)
                                  + QStringLiteral(" bytes; connection closed"));
                    ClientDisconnect(socket);
                    return false;
                }
                const QByteArray chunk = socket->read(kReadChunk);
                if (chunk.isEmpty()) {
                    // Everything complete has been handled by now; an unfinished request left in
                    // the splitter goes with the client.
                    if (c.Closed)
                        ClientDisconnect(socket);
                    return false;
                }
                c.requests.append(chunk);
                continue;
            }
            // Junk counts as well, so a stream of it uses up the turn like real requests.
            ++handled;
            if (kind == TJsonObjectSplitter::Piece::Junk) {
                PnLog().Error(QStringLiteral("[L-TCP Json] request is not a JSON object (")
                              + QString::number(piece.size()) + QStringLiteral(" bytes)"));
                continue;
            }
            // An exception costs the sender this one request, unanswered, and the loop goes on.
            // One reaching the outer handler ends the turn.
            try {
                if (!HandleRequest(c, piece))
                    return false;
            } catch (const std::exception &e) {
                PnLog().Error(QStringLiteral("[L-TCP IExecute] ") + masked(QString::fromUtf8(e.what())));
            }
        }
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[L-TCP IExecute] ") + masked(QString::fromUtf8(e.what())));
    }
    return false;
}

// Removes a client and then tells of it by variable. A second call for the same socket finds no
// entry and does nothing.
void TPnListenerTCPServer::ClientDisconnect(QTcpSocket *socket)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    // Copied because the entry holding it is erased before the variable is set.
    const QString ip = it->second->PeerIP;
    m_guard.leave(it->second->id);
    m_clients.erase(it);
    std::erase(m_waiting, socket);
    // Keeps abort from calling the disconnected handler again. deleteLater is needed because this
    // may run inside one of the socket's own signals.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    try {
        SetVariable(Prefix() + QStringLiteral("disconnected"), ip);
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[L-TCP Disconnecting] ") + QString::fromUtf8(e.what()));
    }
}

QString TPnListenerTCPServer::masked(QString text) const
{
    const QString key = Key();
    // An empty key has to be skipped: replacing an empty text would put the stars between all
    // characters.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("*****"));
    return text;
}

// Handles one request. False tells ServeClient to stop with this client, either because its key
// check is put off or because it is being closed; refused and malformed requests return true.
bool TPnListenerTCPServer::HandleRequest(Client &c, const QByteArray &text)
{
    auto parsed = pn::parseJson(text);
    if (!parsed || !parsed.value().is_object()) {
        // The parser's message may quote the request; keep only its reason.
        QString why = parsed ? QStringLiteral("not a JSON object") : parsed.error();
        if (const qsizetype cut = why.indexOf(QLatin1String("; last read")); cut >= 0)
            why.truncate(cut);
        PnLog().Error(QStringLiteral("[L-TCP Json] ") + masked(why));
        return true;
    }
    const pn::Json &request = parsed.value();
    const QString cmd = memberText(request, "cmd");
    // Requests of clients not authorised are not logged: a guesser's
    // thousands of them would be the whole log.
    if (c.LoggedIn) {
        // A copy, since p1 is taken out for the log but still needed for the check below.
        pn::Json shown = request;
        if (cmd == QLatin1String("KEY"))
            shown.erase("p1");
        PnLog().WriteLine(QStringLiteral("[L-TCP ] ") + masked(pn::writeJsonText(shown)));
    }
    const QString p1 = memberText(request, "p1");
    const QString p2 = memberText(request, "p2");
    // Read for the check alone: an object or array here throws, so the request is refused before
    // its command runs.
    memberText(request, "data");

    if (cmd == QLatin1String("KEY")) {
        QByteArray key;
        bool unopened = false;
        {
            // Both are read under one lock, so they describe the same key even if it is changed
            // meanwhile.
            std::lock_guard lock(SettingsLock());
            key = m_key.Plain().toUtf8();
            unopened = m_key.Unopened();
        }
        // With no key there is nothing to guess.
        const bool guarded = !key.isEmpty() || unopened;
        pn::DoorClock::time_point turn;
        if (guarded && !m_guard.takeKeyCheck(c.PeerIP, turn)) {
            // The whole request is kept and handled from the start when its turn comes, at the
            // first guard tick at or after turnAt.
            c.keyRequest = text;
            c.turnAt = turn;
            startGuardTurns();
            return false;
        }
        // With no key set, an empty p1 is right and any other is answered as wrong without being
        // counted. With an unopened key nothing is right.
        const bool right = !unopened && constantTimeEquals(p1.toUtf8(), key);
        if (guarded && m_guard.keyChecked(c.PeerIP, right))
            doorLine(QStringLiteral("[L-TCP ] wrong key from %1; further wrong keys from it are not logged until %2 s pass without one")
                         .arg(c.PeerIP)
                         .arg(pn::TPnDoorLimits{}.refusalBurstMs / 1000));
        if (right) {
            // Leaves the guard's count on the first right key only; a client let in without a key
            // was not counted.
            if (!c.LoggedIn)
                m_guard.leave(c.id);
            c.LoggedIn = true;
            WriteReply(c, QStringLiteral("OK"), QStringLiteral("KEY"));
            return true;
        }
        WriteReply(c, QStringLiteral("ERROR"), QStringLiteral("WRONG KEY"));
        if (guarded && ++c.wrongKeys >= kWrongKeysPerClient) {
            doorLine(QStringLiteral("[L-TCP ] %1 wrong keys from %2; connection closed").arg(c.wrongKeys).arg(c.PeerIP));
            c.Closing = true;
            c.since = m_guard.now();
            // Sends what is still unsent, here the WRONG KEY reply, before closing, and GuardTurn
            // cuts it off after two seconds. The client must not be touched after this call, as
            // disconnected can be emitted within it and erase the entry.
            c.socket->disconnectFromHost();
            startGuardTurns();
            return false;
        }
        return true;
    }
    if (!c.LoggedIn) {
        WriteReply(c, QStringLiteral("ERROR"), QStringLiteral("MISSING KEY"));
        return true;
    }
    if (cmd == QLatin1String("ACTION")) {
        if (Messenger())
            Messenger()->SendCommand(QString(), Name(), p1);
        WriteReply(c, QStringLiteral("OK"), QStringLiteral("ACTION"));
    } else if (cmd == QLatin1String("VARIABLE")) {
        // The name is used as sent, without the listener's prefix. If setting it throws, the OK
        // below is not sent.
        SetVariable(p1, p2);
        WriteReply(c, QStringLiteral("OK"), QStringLiteral("VARIABLE"));
    } else if (cmd == QLatin1String("CANVAS") || cmd == QLatin1String("DRAW")) {
        // Accepted and answered with nothing.
    } else {
        WriteReply(c, QStringLiteral("ERROR"), QStringLiteral("UNKOWN COMMAND"), cmd);
    }
    return true;
}

// Sends one JSON object, leaving out empty members: an accepted action gives
// {"cmd":"OK","name":"ACTION"}. Standard exceptions are logged here, so a failed reply doesn't
// undo or stop the request it answers.
void TPnListenerTCPServer::WriteReply(Client &c, const QString &cmd, const QString &name, const QString &p1,
                                      const QString &p2, const QString &data)
{
    try {
        pn::Json reply = pn::Json::object();
        reply["cmd"] = pn::toJson(cmd);
        const std::pair<const char *, const QString *> members[] = {{"name", &name}, {"p1", &p1}, {"p2", &p2}, {"data", &data}};
        for (const auto &[key, value] : members)
            if (!value->isEmpty())
                reply[key] = pn::toJson(*value);
        const QByteArray bytes = pn::writeJson(reply);
        // The peer has gone, but its buffered requests are still carried out; their replies have
        // nowhere to go.
        if (c.Closed)
            return;
        PnLog().Debug(QStringLiteral("L-TCP Sending Data: "));
        if (c.socket->write(bytes) != bytes.size())
            PnLog().Error(QStringLiteral("[L-TCP SENDING #0] ") + c.socket->errorString());
        // Dropped by the one serving it, which still holds it now.
        if (c.socket->bytesToWrite() > kMaxUnsent)
            c.Overrun = true;
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[L-TCP SENDING #2] ") + QString::fromUtf8(e.what()));
    }
}

void registerTcpServerListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerTCPServer::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerTCPServer>(m); });
}
