#include "server/listeners/ListenerHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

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
    QObject::connect(reply, &QNetworkReply::finished, m_context.get(),
                     [reply, url, secrets, maxBytes, tooLarge, timedOut, deadlineMs, done = std::move(done)] {
                         reply->deleteLater();
                         TListenerHttpReply r;
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         r.status = status.isValid() ? status.toInt() : 0;
                         if (*timedOut) {
                             r.status = 0;
                             r.error = scrubHttpError(url.toString(), url, secrets) + QStringLiteral(" timed out after ")
                                       + QString::number(double(deadlineMs) / 1000.0)
                                       + QStringLiteral(" s without a whole reply; abandoned");
                         } else if (*tooLarge) {
                             r.error = QStringLiteral("the reply is larger than %1 bytes").arg(maxBytes);
                         } else if (reply->error() != QNetworkReply::NoError && r.status == 0) {
                             r.error = scrubHttpError(reply->errorString(), url, secrets);
                         } else {
                             r.body = reply->readAll();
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
