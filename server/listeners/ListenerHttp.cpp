#include "server/listeners/ListenerHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

QString scrubHttpError(QString text, const QUrl &url, const QStringList &secrets)
{
    const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    for (const QString &form : {url.toString(), QString::fromLatin1(url.toEncoded()), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, bare);
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        text.replace(secret, QStringLiteral("***"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), QStringLiteral("***"));
    }
    return text;
}

namespace {

// Of an error page, only the start is kept: enough for a service's reason.
constexpr qint64 kErrorBodyBytes = 4096;
constexpr qint64 kReadChunkBytes = 256 * 1024;

// Where a redirect led, for the log: without its query or user name, which
// may carry someone's token.
QString redirectTarget(QNetworkReply *reply, const QUrl &from)
{
    QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        target = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    target = from.resolved(target);
    return target.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString().left(300);
}

// What has come of the body, up to one byte past the most it may hold
// (which ends the request). Only what is there is asked for: a read of the
// most would allocate all of it each time.
void appendAvailable(QNetworkReply *reply, QByteArray &body, qint64 maxBytes)
{
    const qint64 n = std::min(reply->bytesAvailable(), maxBytes + 1 - body.size());
    if (n <= 0)
        return;
    const qsizetype at = body.size();
    body.resize(at + n);
    const qint64 got = reply->read(body.data() + at, n);
    body.resize(at + std::max<qint64>(got, 0));
}

} // namespace

TListenerHttp::TListenerHttp()
    : m_context(std::make_unique<QObject>()), m_manager(std::make_unique<QNetworkAccessManager>())
{
}

TListenerHttp::~TListenerHttp()
{
    m_context.reset();
    m_manager.reset();
}

void TListenerHttp::get(const QUrl &url, qint64 maxBytes, const QStringList &secrets,
                        std::function<void(const TListenerHttpReply &)> done)
{
    QNetworkRequest request(url);
    QNetworkReply *reply = m_manager->get(request);
    // The reply holds little at a time, so each turn of the loop takes a
    // little of a large body.
    reply->setReadBufferSize(kReadChunkBytes);
    auto tooLarge = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    // A timer of the reply's own: it goes with the reply, so the deadline
    // of one request never ends another.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        if (reply->isFinished())
            return;
        *timedOut = true;
        reply->abort();
    });
    deadline->start(m_deadlineMs);
    const int deadlineMs = m_deadlineMs;
    QObject::connect(reply, &QNetworkReply::downloadProgress, m_context.get(),
                     [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    // The body is taken as it comes, a little at each turn of the loop: a
    // large one read whole at the end would hold the main thread up.
    auto body = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, m_context.get(), [reply, body, maxBytes] {
        if (body->isEmpty()) {
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && length <= maxBytes)
                body->reserve(length);
        }
        appendAvailable(reply, *body, maxBytes);
    });
    QObject::connect(reply, &QNetworkReply::finished, m_context.get(),
                     [reply, url, secrets, maxBytes, tooLarge, timedOut, deadlineMs, body, done = std::move(done)] {
                         reply->deleteLater();
                         TListenerHttpReply r;
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         r.status = status.isValid() ? status.toInt() : 0;
                         const QString where = scrubHttpError(url.toString(), url, secrets);
                         if (*timedOut) {
                             r.status = 0;
                             r.error = where + QStringLiteral(" timed out after ")
                                       + QString::number(double(deadlineMs) / 1000.0)
                                       + QStringLiteral(" s without a whole reply; abandoned");
                         } else if (*tooLarge) {
                             r.error = where + QStringLiteral(": the reply is larger than %1 bytes").arg(maxBytes);
                         } else if (reply->error() == QNetworkReply::TooManyRedirectsError) {
                             r.error = where + QStringLiteral(": too many redirects (more than %1)")
                                                   .arg(reply->request().maximumRedirectsAllowed());
                         } else if (reply->error() == QNetworkReply::InsecureRedirectError
                                    || (reply->error() == QNetworkReply::ProtocolUnknownError && r.status >= 300
                                        && r.status < 400)) {
                             r.error = where + QStringLiteral(": redirected to an address that is not HTTP: ")
                                       + redirectTarget(reply, url);
                         } else if (reply->error() != QNetworkReply::NoError && (r.status == 0 || r.status < 400)) {
                             r.error = where + QStringLiteral(": ") + scrubHttpError(reply->errorString(), url, secrets);
                         } else if (r.status < 200 || r.status >= 300) {
                             // An error page is no answer; its body may still say why.
                             r.error = where + QStringLiteral(": the server answered HTTP %1").arg(r.status);
                             const QString phrase =
                                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().simplified();
                             if (!phrase.isEmpty())
                                 r.error += u' ' + phrase.left(100);
                             body->append(reply->read(kErrorBodyBytes));
                             r.body = body->left(kErrorBodyBytes);
                         } else {
                             appendAvailable(reply, *body, maxBytes);
                             r.body = std::move(*body);
                             static const QRegularExpression charset(QStringLiteral("charset=\"?([^\";]+)"),
                                                                     QRegularExpression::CaseInsensitiveOption);
                             const auto m = charset.match(reply->header(QNetworkRequest::ContentTypeHeader).toString());
                             if (m.hasMatch())
                                 r.charset = m.captured(1).trimmed();
                         }
                         try {
                             done(r);
                         } catch (...) {
                             // A slot lets nothing escape; the kinds log their own failures.
                         }
                     });
}
