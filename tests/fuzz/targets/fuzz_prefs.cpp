// Any bytes as the preferences file, as a hand-edited or damaged one may hold them: every key
// goes through the typed reads (and the usage counter's reads of its two keys). For one input in
// eight, chosen by its bytes so that a finding reproduces, the counter then records one event and
// the store is saved: the saved file, read as the next launch reads it, must hold that event and
// today's day, whatever junk came before. Saving is QSettings' lock file, temporary file and
// rename, five times the cost of the reads; on every input it held the run to 840 inputs a second.
#include "require.h"
#include "services/prefs.h"
#include "stats/usagecounter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// Qt 6.4's QDataStream allocates whatever length a serialised value (@Variant, @DateTime) claims,
// gigabytes for a damaged file, and throws std::bad_alloc when that fails: here anything above
// 64 MiB (far beyond what a 2 KiB input holds) fails at once, returning null rather than ending
// the run, so Qt's refusal reaches the catch below instead of filling memory that nobody reads.
// Every file Qt opens takes 16 KiB buffers: with the default quarantine of 256 MiB each is fresh
// memory, and page faults cost a third of the time. 16 MiB still holds many inputs' frees.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64:quarantine_size_mb=16";
}

namespace {

const QDateTime &now()
{
    static const QDateTime moment(QDate(2026, 3, 7), QTime(8, 15, 30));
    return moment;
}

// Qt keeps each settings file it parsed in a cache by name and reads it again only when its size
// or time stamp changed: every input gets a time stamp of its own.
QString writeInput(const QString &name, QByteArrayView bytes)
{
    static QTemporaryDir dir((QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                  : QDir::tempPath())
                             + QStringLiteral("/vornik-fuzz-XXXXXX"));
    static QDateTime stamp(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    stamp = stamp.addSecs(1);
    const QString path = dir.filePath(name);
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes.data(), bytes.size()) == bytes.size());
    require(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    return path;
}

void readEverything(Prefs &prefs)
{
    QStringList keys = prefs.store().allKeys().mid(0, 64);
    keys << Prefs::watchFinderEjects << Prefs::autoCheckUpdates << Prefs::seenWelcome << Prefs::showAsWindow
         << Prefs::lastUpdateCheckKey << QStringLiteral("consent.version") << QStringLiteral("settingsGeometry");
    for (const QString &key : keys) {
        prefs.contains(key);
        prefs.boolValue(key);
        prefs.intValue(key);
        if (const auto date = prefs.dateValue(key))
            require(date->isValid());
        prefs.value(key).toRect();
    }
    prefs.lastUpdateCheck();
}

int fuzzOne(QByteArrayView bytes)
{
    const QString path = writeInput(QStringLiteral("vornik.conf"), bytes);
    const QString next = QFileInfo(path).dir().filePath(QStringLiteral("next.conf"));
    for (const QString &copy : {path, next})
        QFile::remove(copy + QStringLiteral(".broken")); // a damaged file is copied aside each time
    const bool roundTrip = qHash(bytes) % 8 == 0;
    QByteArray saved;
    {
        Prefs prefs(path);
        prefs.registerDefaults();
        readEverything(prefs);
        UsageCounter counter(prefs.store());
        counter.snapshot();
        if (!roundTrip)
            return 0;
        counter.record(UsageEvent::open, now());
        prefs.sync();
        QFile file(path);
        require(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
    }
    {
        Prefs prefs(writeInput(QStringLiteral("next.conf"), saved));
        const UsageCounter::Snapshot snapshot = UsageCounter(prefs.store()).snapshot();
        require(snapshot.use.value(UsageEvents::rawValue(UsageEvent::open)) >= 1);
        require(snapshot.days.contains(UsageCounter::day(now())));
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        return fuzzOne({reinterpret_cast<const char *>(data), qsizetype(size)});
    } catch (const std::bad_alloc &) {
        return -1; // Qt's, see above: not a corpus entry
    }
}
