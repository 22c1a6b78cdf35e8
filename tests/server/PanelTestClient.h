#pragma once
// A device on loopback for the panel server tests: a plain blocking socket
// that writes frames and reads them back with deadlines.
#include "server/core/PnFrameCodec.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace pntest {

class PanelTestClient {
public:
    // rcvBufBytes > 0 shrinks the receive buffer before connecting.
    explicit PanelTestClient(quint16 port, int rcvBufBytes = 0);
    // Takes socketFd (an IPv4 stream socket made by the caller: in another
    // network namespace, bound to another address, Nagle left on...) and
    // connects it to ipv4 (host order) and port.
    PanelTestClient(int socketFd, quint32 ipv4, quint16 port);
    // The same for an IPv6 stream socket and an IPv6 address.
    PanelTestClient(int socketFd, const QString &ipv6, quint16 port);
    // An IPv4 socket whose connections come from that loopback address.
    static int socketFrom(quint32 ipv4);
    ~PanelTestClient();
    PanelTestClient(const PanelTestClient &) = delete;
    PanelTestClient &operator=(const PanelTestClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    // The server closed the connection (seen by a read).
    bool peerClosed() const { return m_eof; }
    void sendRaw(const QByteArray &bytes);
    void sendFrame(int type, const QByteArray &text);
    void sendEmpty(int type);
    // A button's KEYPRESS event carrying the command text in DATA.
    void sendKeyPress(const QString &data);

    // The next frame, or nothing when none came within timeoutMs or the
    // server closed the connection.
    std::optional<pn::TPnFrame> readFrame(int timeoutMs = 3000);
    // The next frame of that type; others are skipped.
    std::optional<pn::TPnFrame> readFrameOfType(int type, int timeoutMs = 3000);
    // The next frame of that type (and, when given, with a payload that
    // want accepts), running this thread's event loop meanwhile: for a
    // server that lives in the test's own thread.
    std::optional<pn::TPnFrame> awaitFrame(int type, int timeoutMs = 3000,
                                           const std::function<bool(const QByteArray &)> &want = {});
    // The variables frames of the next ms, each handed to each when given:
    // how many came and the longest wait between two (or before the first).
    // missed: none came for 2 s, and the watch ended there.
    struct VariablesGaps {
        int frames = 0;
        qint64 longestGapMs = 0;
        bool missed = false;
    };
    VariablesGaps watchVariables(int ms, const std::function<void(const pn::TPnFrame &)> &each = {});
    // True when no frame but MSG_VARIABLES arrives within ms.
    bool quietFor(int ms);
    // Raw bytes, as many as arrive up to count within timeoutMs.
    QByteArray readRaw(int count, int timeoutMs = 3000);
    // True when the server closed the connection within timeoutMs
    // (frames still in flight are read and dropped).
    bool closedWithin(int timeoutMs);

    // Reads the greeting, then logs in; returns the login answer's type.
    int login(const QString &name, const std::optional<QString> &key = std::nullopt);
    void readGreeting();

private:
    bool fill(int timeoutMs);
    int m_fd = -1;
    bool m_eof = false;
    pn::TPnFrameReader m_reader;
};

} // namespace pntest
