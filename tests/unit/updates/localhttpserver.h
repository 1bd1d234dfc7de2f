// A small HTTP/1.1 server on 127.0.0.1 for the network tests: fixed answers per path, and a
// record of every request it received (method, path, headers, body).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool hangUp = false; // close the connection without answering
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LocalHttpServer(QObject *parent = nullptr);
    bool listen(); // on 127.0.0.1, any free port
    QUrl url(const QString &path) const;

    void serve(const QByteArray &path, const Response &response) { routes.insert(path, response); }
    const QList<Request> &received() const { return requests; }

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer server;
    QHash<QByteArray, Response> routes;
    QList<Request> requests;
};
