// Update checks: consent first, one at a time, the result published as state. A failed
// automatic check falls back to idle quietly and leaves "lastUpdateCheck" alone, so the next
// hourly tick tries again.
#include "services/updatechecker.h"

#include <QMetaEnum>

#include "services/consent.h"
#include "services/l10n.h"
#include "services/usage.h"
#include "services/prefs.h"

#include <QPointer>

#ifndef VORNIK_VERSION
#error "VORNIK_VERSION and VORNIK_BUILD_NUMBER must be set by the build"
#endif

UpdateChecker::UpdateChecker(Clock &clock, QObject *parent)
    : QObject(parent)
    , clock(clock)
{
}

UpdateChecker::~UpdateChecker()
{
    schedule.cancel(); // the chain wakes with "cancelled" and ends without touching the checker
}

QString UpdateChecker::currentVersion()
{
    return versionOr(QStringLiteral(VORNIK_VERSION));
}

QString UpdateChecker::currentBuild()
{
    return buildOr(QStringLiteral(VORNIK_BUILD_NUMBER));
}

QString UpdateChecker::statusName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<Status>().valueToKey(int(status())));
}

QString UpdateChecker::detail() const
{
    if (const auto *available = std::get_if<Available>(&current))
        return available->version;
    if (const auto *failed = std::get_if<Failed>(&current))
        return failed->message;
    return {};
}

void UpdateChecker::startAutomatic()
{
    schedule.cancel();
    schedule = CancelToken();
    QCoro::connect(runSchedule(schedule), this, [] {});
}

QCoro::Task<void> UpdateChecker::runSchedule(CancelToken token)
{
    const bool started = co_await clock.sleep(firstDelay, token);
    if (!started)
        co_return;
    for (;;) {
        autoTick();
        const bool elapsed = co_await clock.sleep(tickInterval, token);
        if (!elapsed)
            co_return;
    }
}

bool UpdateChecker::automaticCheckDue() const
{
    Prefs &prefs = Prefs::shared();
    if (!prefs.boolValue(Prefs::autoCheckUpdates) || !Consent::isGiven())
        return false;
    const auto last = prefs.lastUpdateCheck();
    if (!last)
        return true;
    const qint64 elapsed = last->secsTo(clock.now());
    // A clock set back a little keeps the daily limit; a last check stamped more than a day in
    // the future can only come from a clock that was wrong then, and must not block checks for good.
    return elapsed >= minimumSpacing || elapsed < -minimumSpacing;
}

void UpdateChecker::autoTick()
{
    if (automaticCheckDue())
        QCoro::connect(check(false), this, [] {});
}

QCoro::Task<void> UpdateChecker::check(bool manual)
{
    if (!Consent::isGiven() || std::holds_alternative<Checking>(current))
        co_return;
    setState(Checking {});
    Usage::counter().record(UsageEvent::updateCheck, clock.now());
    QPointer<UpdateChecker> self(this);
    UpdateFeed::CheckOutcome outcome = UpdateFeed::FeedError::badResponse;
    if (stub) {
        const Fetch fetch = stub; // the copy keeps the stub's captures alive while it runs
        outcome = co_await fetch();
    } else {
        outcome = co_await UpdateFeed::check(currentBuild(), feedUrl, session());
    }
    if (self)
        finish(outcome, manual);
}

void UpdateChecker::checkManually()
{
    QCoro::connect(check(true), this, [] {});
}

void UpdateChecker::finish(const UpdateFeed::CheckOutcome &outcome, bool manual)
{
    if (const auto *result = std::get_if<UpdateFeed::Result>(&outcome)) {
        Prefs::shared().setValue(Prefs::lastUpdateCheckKey, clock.now());
        Prefs::shared().sync();
        if (const auto *available = std::get_if<UpdateFeed::Available>(result)) {
            const QString version = available->item.shortVersion;
            setState(Available { version });
            if (!manual && onAvailable)
                onAvailable(version);
        } else {
            setState(UpToDate {});
        }
        return;
    }
    if (!manual) {
        setState(Idle {});
        return;
    }
    const bool offline = std::get<UpdateFeed::FeedError>(outcome) == UpdateFeed::FeedError::offline;
    setState(Failed { L10n::tr(offline ? QStringLiteral("update.offline") : QStringLiteral("update.failed")) });
}

void UpdateChecker::setState(State next)
{
    if (next == current)
        return;
    current = std::move(next);
    emit stateChanged();
}

QNetworkAccessManager *UpdateChecker::session()
{
    if (!feedSession)
        feedSession = UpdateFeed::newSession(this);
    return feedSession;
}
