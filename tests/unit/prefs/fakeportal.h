// A small Background portal for tests: owns org.freedesktop.portal.Desktop on its own bus
// connection, records each RequestBackground call, exports a Request object at the handle and
// answers with a scripted Response, in the order and at the path the script asks for.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct PortalScript {
    enum class Order {
        replyFirst, // the method reply, then Response a moment later
        responseFirst, // Response on the bus before the method reply (a quick portal)
        never, // a dialog nobody answers
    };
    uint response = 0;
    QVariantMap results;
    Order order = Order::replyFirst;
    bool ownHandle = false; // a portal older than 0.9: a path of its own, not the predictable one
    std::optional<QString> error; // answer the call with this D-Bus error message instead
};

struct ReceivedRequest {
    QString parentWindow;
    QVariantMap options;
    QString handle;
};

class FakeRequestObject;

class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Background")

public:
    explicit FakePortal(const QDBusConnection &connection);
    ~FakePortal() override;
    bool registerOnBus();
    void unregisterFromBus();

    PortalScript script;
    QList<ReceivedRequest> received;
    QStringList closed; // handles whose Close was called
    // Called with each handle as the request arrives, before any answer.
    std::function<void(const QString &handle)> onRequest;

public slots:
    QDBusObjectPath RequestBackground(const QString &parentWindow, const QVariantMap &options);

private:
    QString handleFor(const QVariantMap &options);
    void emitResponse(const QString &handle);

    QDBusConnection bus;
    int ownHandles = 0;
    std::vector<std::unique_ptr<FakeRequestObject>> requests;
};

// The Request object at a handle: only Close, which the application calls when it gives up.
class FakeRequestObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    FakeRequestObject(FakePortal &portal, const QString &handle)
        : portal(portal)
        , handle(handle)
    {
    }

    const QString &path() const { return handle; }

public slots:
    void Close() { portal.closed.append(handle); }

private:
    FakePortal &portal;
    QString handle;
};
