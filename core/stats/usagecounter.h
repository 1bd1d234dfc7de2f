// Counts usage events and the calendar days with activity in the preferences store, so that
// they survive restarts until a delivered report subtracts them again.
#pragma once

#include "stats/usageevent.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <mutex>

class QSettings;

class UsageCounter {
public:
    struct Snapshot {
        QMap<QString, qint64> use; // event raw value -> count
        QSet<QString> days;        // day keys, see day()
        bool operator==(const Snapshot &) const = default;
    };

    static constexpr int maxDays = 40;
    static inline const QString countsKey = QStringLiteral("usage.counts");
    static inline const QString daysKey = QStringLiteral("usage.days");

    // The store is shared with the rest of the application; only the two keys above are touched.
    explicit UsageCounter(QSettings &defaults);

    void record(UsageEvent event, const QDateTime &now);
    Snapshot snapshot() const;
    // Removes what a delivered report carried. Today's key (by `now`) stays even when it was sent,
    // so the next report counts today again.
    void consume(const Snapshot &sent, const QDateTime &now = QDateTime::currentDateTime());
    void reset();

    // "yyyy-MM-dd" of the moment in the machine's time zone, with ASCII digits.
    static QString day(const QDateTime &moment);

private:
    QSettings &d;
    mutable std::mutex lock;
};
