#pragma once
// A loopback HTTP server for tests: answers GETs with fixture bodies by
// path and records every request target. Runs on the test's event loop.
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace pntest {

class HttpFixtureServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // When set, the body goes out one byte per period, as a server
        // that keeps a connection alive without ever finishing.
        int trickleMs = 0;
        // More header lines ("Location: …"), each ending in CR LF.
        QByteArray headers = {};
    };

    HttpFixtureServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    const QByteArray target = buffer->split(' ').value(1);
                    requests.append(target);
                    const Response r = m_routes.value(target.split('?').value(0), Response{404, "not found", "text/plain"});
                    const QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " Fixture\r\nContent-Type: "
                                            + r.contentType + "\r\nContent-Length: " + QByteArray::number(r.body.size())
                                            + "\r\nConnection: close\r\n" + r.headers + "\r\n";
                    if (r.trickleMs > 0) {
                        s->write(head);
                        auto *timer = new QTimer(s);
                        auto sent = std::make_shared<qsizetype>(0);
                        QObject::connect(timer, &QTimer::timeout, s, [this, s, r, sent, timer] {
                            if (*sent >= r.body.size()) {
                                timer->stop();
                                s->disconnectFromHost();
                                return;
                            }
                            s->write(r.body.mid((*sent)++, 1));
                            ++trickled;
                        });
                        timer->start(r.trickleMs);
                        buffer->clear();
                        return;
                    }
                    s->write(head + r.body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    void route(const QByteArray &path, Response response) { m_routes[path] = std::move(response); }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()); }

    QList<QByteArray> requests;
    int trickled = 0; // bytes sent by trickling routes

private:
    QTcpServer m_server;
    QMap<QByteArray, Response> m_routes;
};

} // namespace pntest
