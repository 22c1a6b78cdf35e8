#pragma once
// Asynchronous HTTP GETs for the listener kinds that read web services.
// Lives on the main thread and calls back there.
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

struct TListenerHttpReply {
    QByteArray body;  // the body; of an error page (404, 500 …) only its start
    int status = 0;   // the HTTP status; 0 when no reply came
    // Set when there is no answer to read, with its cause: no connection,
    // too many redirects, a redirect to an address that is not HTTP, an
    // HTTP status other than 2xx, the deadline, the size. It begins with
    // the address (its query blanked); it never holds a secret.
    QString error;
    QString charset;  // from the reply's Content-Type, empty when none
};

class TListenerHttp {
public:
    // A request without its whole reply by then is abandoned, however
    // steadily its bytes trickle in.
    static constexpr int kRequestDeadlineMs = 60000;

    TListenerHttp();
    ~TListenerHttp(); // drops the requests at work without calling back
    TListenerHttp(const TListenerHttp &) = delete;
    TListenerHttp &operator=(const TListenerHttp &) = delete;

    // A body larger than maxBytes ends the request with an error. Each text
    // of `secrets` (and the URL's query) is blanked out of the error text.
    void get(const QUrl &url, qint64 maxBytes, const QStringList &secrets,
             std::function<void(const TListenerHttpReply &)> done);

    // For requests made from now on; tests shorten it.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    int deadlineMs() const { return m_deadlineMs; }

private:
    int m_deadlineMs = kRequestDeadlineMs;
    std::unique_ptr<QObject> m_context; // callbacks die with it
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// The error text with the URL's query and every secret blanked out.
QString scrubHttpError(QString text, const QUrl &url, const QStringList &secrets);
