// The observable state machine around the update feed: an automatic check at most once a day
// while the user allows it (consent and "autoCheckUpdates"), manual checks on request, and a
// newly found version handed to the shell. Lives on the main thread.
#pragma once

#include "model/clock.h"
#include "updates/updatefeed.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <variant>

class QNetworkAccessManager;

class UpdateChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY stateChanged)
    // The status by name, since QML cannot name enumeration values that begin in lower case.
    Q_PROPERTY(QString statusName READ statusName NOTIFY stateChanged)

public:
    struct Idle {
        bool operator==(const Idle &) const = default;
    };
    struct Checking {
        bool operator==(const Checking &) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate &) const = default;
    };
    struct Available {
        QString version; // the item's display version
        bool operator==(const Available &) const = default;
    };
    struct Failed {
        QString message; // localised
        bool operator==(const Failed &) const = default;
    };
    using State = std::variant<Idle, Checking, UpToDate, Available, Failed>;

    // The state's case, for pages that must not compare raw numbers.
    enum class Status { idle, checking, upToDate, available, failed };
    Q_ENUM(Status)

    using Fetch = std::function<QCoro::Task<UpdateFeed::CheckOutcome>()>;

    static constexpr std::chrono::seconds firstDelay { 20 };
    static constexpr std::chrono::seconds tickInterval { 3600 };
    static constexpr qint64 minimumSpacing = 86400; // seconds between successful automatic checks

    // The clock times the schedule and stamps "lastUpdateCheck"; tests pass a VirtualClock.
    explicit UpdateChecker(Clock &clock, QObject *parent = nullptr);
    ~UpdateChecker() override;

    const State &state() const { return current; }
    Status status() const { return Status(current.index()); }
    QString detail() const; // the version or the message, else empty
    QString statusName() const;

    // Called with the display version when an automatic check finds a newer version.
    std::function<void(const QString &)> onAvailable;
    // Replaces the network fetch when set (tests, demos).
    Fetch stub;
    // The appcast; tests point it at a local server.
    QUrl feedUrl = UpdateFeed::appcastURL();

    // Arms the automatic schedule: 20 s from now, then every hour.
    void startAutomatic();
    // One check; returns at once without consent or while another check runs.
    QCoro::Task<void> check(bool manual);
    // A manual check started from a menu, a button or QML; its result arrives as state.
    Q_INVOKABLE void checkManually();

    // The build's version and build number ("1.0" and "1" when the build sets none).
    static QString currentVersion();
    static QString currentBuild();
    // What a build that sets no version or build number reports.
    static QString versionOr(const QString &built) { return built.isEmpty() ? QStringLiteral("1.0") : built; }
    static QString buildOr(const QString &built) { return built.isEmpty() ? QStringLiteral("1") : built; }

signals:
    void stateChanged();

private:
    QCoro::Task<void> runSchedule(CancelToken token);
    void autoTick();
    bool automaticCheckDue() const;
    void setState(State next);
    void finish(const UpdateFeed::CheckOutcome &outcome, bool manual);
    QNetworkAccessManager *session();

    Clock &clock;
    State current = Idle {};
    CancelToken schedule; // the pending wake-up of the automatic chain
    QNetworkAccessManager *feedSession = nullptr;
};
