// Reads a request head and a Content-Length body, then writes the route's answer and closes.
#include "localhttpserver.h"

#include <QTcpSocket>

namespace {

// Name of the dynamic property that keeps the bytes a socket has received so far, since one
// request may arrive over several readyRead signals.
constexpr const char *bufferProperty = "httpBuffer";

// Gives nothing until the whole request is in data, so the caller can try again with a longer
// buffer. Each try parses from the start.
std::optional<LocalHttpServer::Request> parseRequest(const QByteArray &data)
{
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines; the trimmed() calls remove
    // it.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    LocalHttpServer::Request request { start.value(0), start.value(1), {}, {} };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon or without a name are skipped. A repeated header replaces the
        // earlier one.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without a Content-Length the body counts as empty. The 4 is the blank-line separator: with
    // headEnd 40 and a length of 5, the request is complete at 49 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (data.size() - headEnd - 4 < length)
        return std::nullopt;
    request.body = data.mid(headEnd + 4, length);
    return request;
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
}

bool LocalHttpServer::listen()
{
    // Port 0 lets the system choose a free port. url() reads that port back, so listen() has to
    // come first.
    return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

QUrl LocalHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

void LocalHttpServer::accept()
{
    // Several connections may be waiting behind one signal, so the queue is drained.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    socket->setProperty(bufferProperty, buffer);
    if (const auto request = parseRequest(buffer)) {
        // Emptied before answering, so bytes that arrive later do not make the same request count
        // twice.
        socket->setProperty(bufferProperty, QByteArray());
        requests.append(*request);
        answer(socket, *request);
    }
}

void LocalHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    // The lookup uses the request target as sent, including a query string. Unknown paths get a
    // 404 but are already recorded.
    const Response response = routes.value(request.path, Response { 404, "not here", {}, false });
    if (response.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // Answers 204 and 304 have no body in HTTP, so both the length and the body are left out.
    if (response.status != 204 && response.status != 304)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (response.status != 204 && response.status != 304)
        out += response.body;
    socket->write(out);
    // The socket closes after the pending bytes are written; its disconnected signal then deletes
    // it.
    socket->disconnectFromHost();
}
