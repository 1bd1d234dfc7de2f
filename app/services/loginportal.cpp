// The Background portal request: subscribe to the predictable Request path first (a fast portal
// may answer before its method reply arrives), call, follow the handle an older portal returns
// instead, and turn the answer into the switch's state and message.
#include "services/loginportal.h"

#include "services/l10n.h"
#include "services/prefs.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const char *const responseSlot = SLOT(response(uint,QVariantMap));

QString loginError(const QString &description)
{
    return L10n::tr(QStringLiteral("login.error"), description);
}

} // namespace

namespace LoginPortal {

bool insideFlatpak(const QString &infoFile)
{
    return QFileInfo::exists(infoFile) || !qEnvironmentVariableIsEmpty("FLATPAK_ID");
}

QString requestPath(const QString &uniqueName, const QString &token)
{
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    sender.replace(u'.', u'_');
    return path + QStringLiteral("/request/") + sender + u'/' + token;
}

QString newToken()
{
    return QStringLiteral("vornik_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
}

QVariantMap options(bool enabled, const QString &reason, const QStringList &commandLine, const QString &token)
{
    return {{QStringLiteral("handle_token"), token},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("autostart"), enabled},
            {QStringLiteral("commandline"), commandLine}};
}

Request::Request(const QDBusConnection &connection, const QString &token)
    : bus(connection)
    , requestToken(token)
{
    if (bus.isConnected())
        subscribe(requestPath(bus.baseService(), token));
}

Request::~Request()
{
    unsubscribe();
}

void Request::start(const QVariantMap &options, int timeoutMs)
{
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        finish(why.isEmpty() ? QStringLiteral("The session bus is not available.") : why);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, backgroundInterface,
                                                       QStringLiteral("RequestBackground"));
    call << QString() << options; // no parent window: the portal centres its dialog
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, timeoutMs] {
        if (result)
            return;
        close(); // the dialog would otherwise stay open with nobody waiting for it
        finish(QStringLiteral("The background portal did not answer within %1 seconds.").arg(timeoutMs / 1000.0));
    });
    deadline->start(timeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (result)
            return; // the Response came first
        if (reply.isError()) {
            finish(reply.error().message());
            return;
        }
        // Portals before 0.9 choose their own path; listen there from now on.
        if (reply.value().path() != handle) {
            unsubscribe();
            subscribe(reply.value().path());
        }
    });
}

void Request::close()
{
    if (!bus.isConnected() || handle.isEmpty())
        return;
    bus.send(QDBusMessage::createMethodCall(service, handle, requestInterface, QStringLiteral("Close")));
}

void Request::response(uint code, const QVariantMap &results)
{
    if (!result)
        finish(Answer{code, results});
}

void Request::subscribe(const QString &requestHandle)
{
    handle = requestHandle;
    // Naming the portal's service makes Qt drop the same signal sent by anyone else.
    subscribed = bus.connect(service, handle, requestInterface, QStringLiteral("Response"), this, responseSlot);
}

void Request::unsubscribe()
{
    if (subscribed)
        bus.disconnect(service, handle, requestInterface, QStringLiteral("Response"), this, responseSlot);
    subscribed = false;
}

void Request::finish(const Outcome &outcome)
{
    result = outcome;
    unsubscribe();
    if (deadline)
        deadline->stop();
    emit finished();
}

Verdict judge(bool enabled, const Outcome &outcome)
{
    if (const auto *why = std::get_if<QString>(&outcome))
        return {std::nullopt, loginError(*why)};
    const Answer &answer = std::get<Answer>(outcome);
    const QVariant autostart = answer.results.value(QStringLiteral("autostart"));
    const bool on = autostart.typeId() == QMetaType::Bool && autostart.toBool();
    if (answer.response > 1)
        return {std::nullopt, loginError(QStringLiteral("The background portal ended the request without an answer."))};
    if (enabled && answer.response == 1)
        return {false, L10n::tr(QStringLiteral("login.needsApproval"))};
    if (enabled && !on) // allowed, yet the desktop did not add the entry
        return {false, loginError(QStringLiteral("The desktop did not add Vornik to the login items."))};
    if (!enabled && on)
        return {true, loginError(QStringLiteral("The desktop kept Vornik in the login items."))};
    // A refusal while switching off is no failure: the portal removes the entry whenever
    // background running is not allowed.
    return {enabled, std::nullopt};
}

bool isEnabled(const Prefs &prefs)
{
    return prefs.boolValue(grantedKey);
}

Change::Change(bool enabled, const QString &program, const QDBusConnection &bus, Prefs &prefs, int timeoutMs,
               QObject *parent)
    : QObject(parent)
    , enabled(enabled)
    , program(program)
    , prefs(prefs)
    , timeoutMs(timeoutMs)
    , request(bus, newToken())
{
    connect(&request, &Request::finished, this, &Change::answered);
}

Change::~Change()
{
    if (pending())
        request.close();
}

void Change::start()
{
    if (started)
        return;
    started = true;
    const QString reason = L10n::tr(QStringLiteral("login.reason"));
    request.start(options(enabled, reason, {program}, request.token()), timeoutMs);
}

void Change::answered()
{
    const Verdict verdict = judge(enabled, *request.outcome());
    if (verdict.granted) {
        prefs.setValue(grantedKey, *verdict.granted);
        prefs.sync();
    }
    emit finished(verdict.message.value_or(QString()));
}

} // namespace LoginPortal
