// The fake portal's D-Bus side. It works the handle out on its own, as the real portal does,
// so a wrong path on the application's side shows as a missed Response.
#include "fakeportal.h"

#include <QDBusMessage>
#include <QTimer>

namespace {

// Answers RequestBackground calls the way the test's script tells it to. registerOnBus() exports
// the portal; each call then works out a handle, records the request, exports an object at that
// handle and lets emitResponse() send the result before or after the method reply, or not at all.
// The script is read anew on each call, so a test can change it between requests.
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");

} // namespace

FakePortal::FakePortal(const QDBusConnection &connection)
    : bus(connection)
{
}

FakePortal::~FakePortal()
{
    unregisterFromBus();
}

bool FakePortal::registerOnBus()
{
    // The object comes first, so a caller that sees the name appear finds the object already
    // there.
    return bus.registerObject(desktopPath, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(serviceName);
}

void FakePortal::unregisterFromBus()
{
    bus.unregisterService(serviceName);
    for (const auto &request : requests)
        bus.unregisterObject(request->path());
    bus.unregisterObject(desktopPath);
}

QString FakePortal::handleFor(const QVariantMap &options)
{
    if (script.ownHandle)
        return desktopPath + QStringLiteral("/request/old/%1").arg(++ownHandles);
    // The caller ":1.7" with the token "t" gets ".../request/1_7/t". message() is only valid
    // during a D-Bus call, so this must run inside the slot.
    QString sender = message().service().mid(1); // ":1.7" → "1_7"
    sender.replace(u'.', u'_');
    return desktopPath + QStringLiteral("/request/") + sender + u'/' + options.value("handle_token").toString();
}

QDBusObjectPath FakePortal::RequestBackground(const QString &parentWindow, const QVariantMap &options)
{
    const QString handle = handleFor(options);
    received.append({parentWindow, options, handle});
    // The request is already recorded, but no object is exported and onRequest is not called. The
    // value returned after an error reply is not sent.
    if (script.error) {
        sendErrorReply(QDBusError::AccessDenied, *script.error);
        return {};
    }
    auto request = std::make_unique<FakeRequestObject>(*this, handle);
    bus.registerObject(handle, request.get(), QDBusConnection::ExportAllSlots);
    requests.push_back(std::move(request));
    if (onRequest)
        onRequest(handle);
    switch (script.order) {
    case PortalScript::Order::replyFirst:
        // Long enough for an application that only listens once it has the reply.
        QTimer::singleShot(200, this, [this, handle] { emitResponse(handle); });
        break;
    case PortalScript::Order::responseFirst:
        // Keeps Qt from sending the return value as a second reply, after the one sent by hand
        // below.
        setDelayedReply(true);
        emitResponse(handle);
        bus.send(message().createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        break;
    case PortalScript::Order::never:
        break;
    }
    return QDBusObjectPath(handle);
}

void FakePortal::emitResponse(const QString &handle)
{
    QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    // Read when the signal is sent: with replyFirst, a script changed during the wait takes
    // effect.
    signal << script.response << script.results;
    bus.send(signal);
}
