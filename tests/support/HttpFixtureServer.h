#pragma once
// A loopback HTTP server for tests: answers GETs with fixture bodies by
// path and records every request target. Runs on the test's event loop.
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

namespace pntest {

class HttpFixtureServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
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
                    s->write("HTTP/1.1 " + QByteArray::number(r.status) + " Fixture\r\nContent-Type: " + r.contentType
                             + "\r\nContent-Length: " + QByteArray::number(r.body.size())
                             + "\r\nConnection: close\r\n\r\n" + r.body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    void route(const QByteArray &path, Response response) { m_routes[path] = std::move(response); }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()); }

    QList<QByteArray> requests;

private:
    QTcpServer m_server;
    QMap<QByteArray, Response> m_routes;
};

} // namespace pntest
