// Read-modify-write of the two usage keys under one lock. Values of the wrong type (a hand-edited
// or damaged file) read as empty and are replaced by the next write; strings in the list of days
// that are no day are dropped, the real days beside them kept.
#include "usagecounter.h"

#include <QSettings>
#include <algorithm>
#include <limits>

namespace {

bool isInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

QMap<QString, qint64> readCounts(const QSettings &d)
{
    const QVariant stored = d.value(UsageCounter::countsKey);
    if (stored.metaType().id() != QMetaType::QVariantMap)
        return {};
    QMap<QString, qint64> counts;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isInteger(it.value()))
            return {};
        counts.insert(it.key(), it.value().toLongLong());
    }
    return counts;
}

// Only what day() writes: a day of the calendar, in its one spelling. Anything else would count as
// a day of use in a report and, sorting after the real days, could push today out of the list.
bool isDayKey(const QString &text)
{
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd");
    return date.isValid() && date.toString(u"yyyy-MM-dd") == text;
}

// The INI backend gives a list of two or more strings back as a QStringList and a one-element
// list (written as QVariantList) as a QVariantList; anything else is not a list of days.
QSet<QString> readDays(const QSettings &d)
{
    const QVariant stored = d.value(UsageCounter::daysKey);
    const int type = stored.metaType().id();
    if (type != QMetaType::QStringList && type != QMetaType::QVariantList)
        return {};
    QSet<QString> days;
    for (const QVariant &item : stored.toList()) {
        if (item.metaType().id() != QMetaType::QString)
            return {};
        if (isDayKey(item.toString()))
            days.insert(item.toString());
    }
    return days;
}

// Counts come from a file the user can edit: saturate instead of overflowing.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// max(stored - sent, 0) without overflow for any pair of values.
qint64 remainingAfter(qint64 stored, qint64 sent)
{
    qint64 rest = 0;
    if (__builtin_sub_overflow(stored, sent, &rest))
        return sent < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(rest, 0);
}

void writeCounts(QSettings &d, const QMap<QString, qint64> &counts)
{
    QVariantMap map;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        map.insert(it.key(), it.value());
    d.setValue(UsageCounter::countsKey, map);
}

QStringList sorted(const QSet<QString> &days)
{
    QStringList list(days.cbegin(), days.cend());
    std::sort(list.begin(), list.end()); // fixed-width keys: string order is date order
    return list;
}

// Written as a QVariantList: the INI backend would flatten a one-element QStringList into a
// plain string and lose the fact that it is a list.
void writeDays(QSettings &d, const QStringList &days)
{
    QVariantList list;
    list.reserve(days.size());
    for (const QString &day : days)
        list.append(day);
    d.setValue(UsageCounter::daysKey, list);
}

} // namespace

UsageCounter::UsageCounter(QSettings &defaults)
    : d(defaults)
{
}

void UsageCounter::record(UsageEvent event, const QDateTime &now)
{
    std::lock_guard guard(lock);
    QMap<QString, qint64> counts = readCounts(d);
    qint64 &count = counts[UsageEvents::rawValue(event)];
    count = saturatingAdd(count, 1);
    writeCounts(d, counts);

    QSet<QString> days = readDays(d);
    days.insert(day(now));
    QStringList list = sorted(days);
    if (list.size() > maxDays)
        list = list.mid(list.size() - maxDays);
    writeDays(d, list);
}

UsageCounter::Snapshot UsageCounter::snapshot() const
{
    std::lock_guard guard(lock);
    return Snapshot{readCounts(d), readDays(d)};
}

void UsageCounter::consume(const Snapshot &sent, const QDateTime &now)
{
    std::lock_guard guard(lock);
    QMap<QString, qint64> counts = readCounts(d);
    for (auto it = sent.use.cbegin(); it != sent.use.cend(); ++it)
        counts[it.key()] = remainingAfter(counts.value(it.key(), 0), it.value());
    counts.removeIf([](const auto &entry) { return entry.value() <= 0; });
    writeCounts(d, counts);

    const QString today = day(now);
    QSet<QString> days = readDays(d);
    for (const QString &sentDay : sent.days) {
        if (sentDay != today)
            days.remove(sentDay);
    }
    writeDays(d, sorted(days));
}

void UsageCounter::reset()
{
    std::lock_guard guard(lock);
    d.remove(countsKey);
    d.remove(daysKey);
}

QString UsageCounter::day(const QDateTime &moment)
{
    // QDate::toString with a format string uses the C locale: ASCII digits, Gregorian calendar.
    return moment.toLocalTime().date().toString(u"yyyy-MM-dd");
}
