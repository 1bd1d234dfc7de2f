// Decides when the statistics beacon is sent: with consent, once an hour it asks whether a week
// has passed since the last accepted beacon and sends one, at most one at a time. Counts are
// consumed only when the server accepted them and consent still stands. Main thread only.
#pragma once

#include "model/clock.h"
#include "stats/beacon.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Telemetry : public QObject {
    Q_OBJECT

public:
    // Delivers a request and gives the HTTP status (0 for a non-HTTP answer), or nothing when
    // the transport itself failed.
    using Transport = std::function<QCoro::Task<std::optional<int>>(Beacon::Request)>;

    static constexpr std::chrono::seconds firstDelay { 30 };
    static constexpr std::chrono::seconds tickInterval { 3600 };

    // The process-wide service over the system clock, created on first use.
    static Telemetry &shared();

    explicit Telemetry(Clock &clock, QObject *parent = nullptr);
    ~Telemetry() override;

    UsageCounter &counter() const;
    // The moment of the last accepted beacon ("beacon.lastSent"), absent when none or not a date.
    std::optional<QDateTime> lastSent() const;

    // (Re)starts the schedule: a first try 30 s from now, then every hour.
    void start();
    // True only when a beacon was delivered and accepted (2xx) while consent stood throughout.
    QCoro::Task<bool> sendIfDue(QDateTime now);

    Transport transport = post;
    // Where beacons go; tests point it at a local server.
    QUrl endpoint = Beacon::endpoint();

    // The default transport: a fresh network session per request (no cookies, cache or
    // credentials kept), redirects not followed, the answer's body ignored.
    static QCoro::Task<std::optional<int>> post(Beacon::Request request);
    // The integrity self-check, run once per process on first use.
    static CopyState copyState();

private:
    QCoro::Task<void> runSchedule(CancelToken token);
    std::optional<QByteArray> buildBody(const UsageCounter::Snapshot &snapshot, const QDateTime &now) const;

    Clock &clock;
    CancelToken schedule; // the pending wake-up of the hourly chain
    bool sending = false;
};
