// Whether the user agreed to the usage statistics. The level under "consent.version" is the one
// switch every counting, sending and update check tests; withdrawing erases all statistics.
#pragma once

#include <QDateTime>
#include <QObject>
#include <optional>

class Consent : public QObject {
    Q_OBJECT

public:
    static inline const QString versionKey = QStringLiteral("consent.version");
    static inline const QString dateKey = QStringLiteral("consent.date");
    static inline const QString lastSentKey = QStringLiteral("beacon.lastSent");
    static constexpr int currentVersion = 1;

    // The in-process broadcaster of changed(); lives in the thread that first asks for it
    // (the main thread in the application).
    static Consent &instance();

    // The stored level; 0 when absent or not a number.
    static qint64 level();
    static bool isGiven() { return level() >= currentVersion; }
    // When consent was given: absent while the level is below 1 or no valid date is stored.
    static std::optional<QDateTime> date();

    // Stores level 1 and the moment, then announces the change.
    static void give(const QDateTime &now);
    // Removes level and date, erases the usage counts and the last report time, then announces.
    static void withdraw();

signals:
    // After every give() and withdraw(), exactly once; queued to receivers on other threads.
    void changed();

private:
    Consent() = default;
};
