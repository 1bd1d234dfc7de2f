// INI-backed preferences with in-memory defaults and forgiving typed reads.
#include "services/prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Keeps the bytes of a file QSettings could not parse: its next sync rewrites the file from the
// part it understood, and everything after the first damaged line would be gone.
std::optional<QString> preserveBrokenFile(const QString &path)
{
    // An earlier copy is kept: with vornik.conf.broken present, the next damaged file goes to
    // vornik.conf.broken-1, then -2.
    QString copy = path + QStringLiteral(".broken");
    for (int n = 1; QFileInfo::exists(copy); ++n)
        copy = path + QStringLiteral(".broken-%1").arg(n);
    if (!QFile::copy(path, copy))
        return QStringLiteral("The settings file %1 is damaged and could not be copied aside.").arg(path);
    return QStringLiteral("The settings file %1 was damaged; the original was saved as %2.").arg(path, copy);
}

} // namespace

Prefs::Prefs(const QString &filePath)
    : settings(filePath, QSettings::IniFormat)
{
    // QSettings has read the file by now, and nothing has been written through this store yet, so
    // the copy still gets the original bytes.
    if (settings.status() == QSettings::FormatError)
        problem = preserveBrokenFile(filePath);
}

Prefs &Prefs::shared()
{
    // The path is read on the first call only; a later change of XDG_CONFIG_HOME does not move the
    // store.
    static Prefs instance(standardFilePath());
    return instance;
}

QString Prefs::standardFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/vornik/vornik.conf");
}

void Prefs::registerDefaults()
{
    registerDefault(watchFinderEjects, true);
    registerDefault(autoCheckUpdates, true);
    registerDefault(seenWelcome, false);
    registerDefault(showAsWindow, false);
}

void Prefs::registerDefault(const QString &key, const QVariant &value)
{
    // The mutex guards the defaults table alone; calls on settings run outside it.
    std::lock_guard guard(defaultsLock);
    defaults.insert(key, value);
}

bool Prefs::contains(const QString &key) const
{
    return settings.contains(key);
}

QVariant Prefs::value(const QString &key) const
{
    if (settings.contains(key))
        return settings.value(key);
    std::lock_guard guard(defaultsLock);
    return defaults.value(key);
}

void Prefs::setValue(const QString &key, const QVariant &value)
{
    settings.setValue(key, value);
}

void Prefs::remove(const QString &key)
{
    settings.remove(key);
}

std::optional<bool> Prefs::parsedBool(const QVariant &value) const
{
    // A value set as a bool can still be one here, while one read back from the INI file is text.
    // Case and outer spaces are ignored, so " TRUE " counts; "yes" or an empty text gives nothing,
    // which lets the caller choose the fallback.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

bool Prefs::boolValue(const QString &key) const
{
    // An unreadable stored value falls through to the default: autoCheckUpdates=maybe gives true.
    // A key without a default ends as false.
    if (settings.contains(key)) {
        if (const auto parsed = parsedBool(settings.value(key)))
            return *parsed;
    }
    std::lock_guard guard(defaultsLock);
    return parsedBool(defaults.value(key)).value_or(false);
}

qint64 Prefs::intValue(const QString &key) const
{
    const QVariant stored = value(key);
    bool ok = false;
    // Going through text treats a number and its INI form alike. "12.5" gives 0, and so does
    // unreadable stored text even if a default is registered, because value() prefers what is
    // stored.
    const qint64 number = stored.toString().trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

std::optional<QDateTime> Prefs::dateValue(const QString &key) const
{
    const QVariant stored = value(key);
    // The type is checked first because toDateTime() would also convert text: a date typed into
    // the file as a plain string counts as absent.
    if (stored.metaType().id() != QMetaType::QDateTime || !stored.toDateTime().isValid())
        return std::nullopt;
    return stored.toDateTime();
}
