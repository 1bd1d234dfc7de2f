// The sending flow and its hourly schedule. Consent is read before and after the only
// suspension (the transport), and the signing key is read per attempt: without a valid key no
// beacon is built at all.
#include "services/telemetry.h"

#include "services/consent.h"
#include "services/l10n.h"
#include "services/updatechecker.h"
#include "services/usage.h"
#include "services/prefs.h"
#include "stats/integrity.h"
#include "stats/machine.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

Telemetry &Telemetry::shared()
{
    static SystemClock systemClock;
    static Telemetry instance(systemClock);
    return instance;
}

Telemetry::Telemetry(Clock &clock, QObject *parent)
    : QObject(parent)
    , clock(clock)
{
}

Telemetry::~Telemetry()
{
    schedule.cancel(); // the chain wakes with "cancelled" and ends without touching the service
}

UsageCounter &Telemetry::counter() const
{
    return Usage::counter();
}

std::optional<QDateTime> Telemetry::lastSent() const
{
    return Prefs::shared().dateValue(Consent::lastSentKey);
}

CopyState Telemetry::copyState()
{
    static const CopyState state = Integrity::check();
    return state;
}

void Telemetry::start()
{
    schedule.cancel();
    schedule = CancelToken();
    QCoro::connect(runSchedule(schedule), this, [] {});
}

QCoro::Task<void> Telemetry::runSchedule(CancelToken token)
{
    const bool started = co_await clock.sleep(firstDelay, token);
    if (!started)
        co_return;
    for (;;) {
        // The result is not used: a failed or refused send is simply retried an hour later.
        QCoro::connect(sendIfDue(clock.now()), this, [](bool) {});
        const bool elapsed = co_await clock.sleep(tickInterval, token);
        if (!elapsed)
            co_return;
    }
}

std::optional<QByteArray> Telemetry::buildBody(const UsageCounter::Snapshot &snapshot, const QDateTime &now) const
{
    const BeaconPayload payload = Beacon::payload(copyState(), Machine::id(), UpdateChecker::currentVersion(),
        UpdateChecker::currentBuild(), Machine::osVersion(), L10n::language(), snapshot, now);
    return Beacon::body(payload);
}

QCoro::Task<bool> Telemetry::sendIfDue(QDateTime now)
{
    if (!Consent::isGiven() || sending || !Beacon::due(lastSent(), now))
        co_return false;
    const auto key = Beacon::sharedSecret();
    if (!key)
        co_return false;
    sending = true;
    const UsageCounter::Snapshot snapshot = counter().snapshot();
    const auto body = buildBody(snapshot, now);
    if (!body) {
        sending = false;
        co_return false;
    }
    const Transport deliver = transport; // the copy keeps its captures alive during the send
    QPointer<Telemetry> self(this);
    const std::optional<int> status = co_await deliver(Beacon::request(*body, *key, endpoint));
    if (!self)
        co_return false;
    sending = false;
    // Consent may have been withdrawn during the send; the withdrawal already erased the counts.
    if (!status || *status < 200 || *status > 299 || !Consent::isGiven())
        co_return false;
    counter().consume(snapshot, clock.now());
    Prefs::shared().setValue(Consent::lastSentKey, now);
    Prefs::shared().sync();
    co_return true;
}

QCoro::Task<std::optional<int>> Telemetry::post(Beacon::Request request)
{
    // The coroutine resumes inside the reply's finished signal, so both go with deleteLater.
    auto *session = new QNetworkAccessManager;
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    request.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = session->sendCustomRequest(request.request, request.method, request.body);
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool failed = reply->error() != QNetworkReply::NoError;
    reply->deleteLater();
    session->deleteLater();
    if (status.isValid())
        co_return status.toInt(); // an HTTP answer, also 4xx and 5xx, which Qt reports as errors
    if (failed)
        co_return std::nullopt;
    co_return 0;
}
