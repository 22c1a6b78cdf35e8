#pragma once
// The TCP listener: a server of its own (default port 2026) through which
// other programs set variables and send command texts to every panel.
//
// Requests are UTF-8 JSON objects with no framing. They are cut out of each
// connection's byte stream as whole objects, so two requests in one read or
// one request over two reads are both handled; a connection whose pending
// request grows past 64 KiB is closed. Replies are one compact object each,
// with nothing after it.
//
// Threads: the server, its connections and every report run on the thread
// that called Start (the main thread). A client is served a few requests
// at a time, the others in later turns of the event loop, so no client
// holds up that thread; one that leaves its replies unread past a bound is
// dropped.
//
// With a key, the door guard (common/DoorGuard.h) keeps the port as it
// keeps the device port: clients not yet authorised are bounded apart and
// end after 30 s; keys are checked a few at a time per address, a KEY
// request waiting for its turn (and the client's later requests behind
// it); a client is closed after a few wrong keys; refusals are logged once
// per burst, with the address. Only authorised clients' requests are
// logged, each line charged to the client's address. The key never
// reaches the log.
#include "common/DoorGuard.h"
#include "server/listeners/ListenerSecret.h"
#include "server/listeners/PnListenerBaseObj.h"

#include <QByteArray>
#include <map>
#include <memory>
#include <vector>

class QObject;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Cuts complete top-level JSON objects out of a byte stream, minding
// strings and escapes. Bytes before an object that can't start one come
// out as junk.
class TJsonObjectSplitter {
public:
    static constexpr qsizetype kMaxPending = 64 * 1024;
    enum class Piece { None, Object, Junk };

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next complete object or run of junk; None when more bytes are needed.
    Piece next(QByteArray &piece);
    // True when an unfinished request holds more than kMaxPending bytes.
    bool overflowed() const { return m_buffer.size() > kMaxPending; }
    qsizetype pending() const { return m_buffer.size(); }

private:
    void reset();
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of the current object already scanned
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
};

// Equal texts compared in time that depends on their lengths only.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

class TPnListenerTCPServer final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerTCPServer";
    explicit TPnListenerTCPServer(TPnListenerMessenger *messenger);
    ~TPnListenerTCPServer() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    // The key is written sealed; a key that couldn't be opened, or can't be
    // sealed, is written back as it was read.
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &, int, const QString &, const QString &, const QString &,
                     const QString &) override {}
    // Throws when the port can't be opened; Running then stays false.
    void Start() override;
    void Stop() override;

    int Port() const;
    void setPort(int port);
    QString Key() const;
    void setKey(const QString &key);
    QString Prefix() const;
    void setPrefix(const QString &prefix);
    // True while a stored key could not be opened: nobody is authorised.
    bool KeyUnreadable() const;

    // The port actually listened on (the system's choice for port 0); 0 when stopped.
    quint16 ListeningPort() const;
    int ConnectionCount() const { return int(m_clients.size()); }

    void WriteVariableNames() const;

private:
    static constexpr int kWrongKeysPerClient = 3;
    static constexpr int kAuthoriseWithinMs = 30000;

    struct Client;
    void ClientConnect(QTcpSocket *socket);
    void ClientExecute(QTcpSocket *socket);
    // One turn of work for the client; true when more is waiting.
    bool ServeClient(QTcpSocket *socket);
    void Wait(QTcpSocket *socket);
    void NextTurns();
    void ClientDisconnect(QTcpSocket *socket);
    // False when the request waits for a key check: the client is served
    // no further until its turn.
    bool HandleRequest(Client &client, const QByteArray &text);
    // Key turns and the deadline of clients not authorised.
    void GuardTurn();
    void startGuardTurns();
    pn::TPnLogLimiter &logLimiter() const;
    void WriteReply(Client &client, const QString &cmd, const QString &name, const QString &p1 = QString(),
                    const QString &p2 = QString(), const QString &data = QString());
    QString masked(QString text) const;
    void closeAll(bool report);

    int m_port = 2026;
    TListenerSecret m_key;
    QString m_prefix = QStringLiteral("tcp");

    std::unique_ptr<QObject> m_context; // owns the signal connections
    std::unique_ptr<QTcpServer> m_server;
    std::map<QTcpSocket *, std::unique_ptr<Client>> m_clients;
    std::vector<QTcpSocket *> m_waiting; // clients with work left, in turn
    std::unique_ptr<QTimer> m_turns;      // runs the waiting clients' next turns
    std::unique_ptr<QTimer> m_guardTurns; // while clients wait for a key turn or their key
    pn::TPnDoorGuard m_guard;
    std::uint64_t m_nextId = 0;
};

void registerTcpServerListener();
