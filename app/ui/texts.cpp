#include "texts.h"

#include "services/l10n.h"
#include "sizetext.h"

namespace {

QStringList strings(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toString();
    return out;
}

QLocale chosenLocale()
{
    return QLocale(L10n::language());
}

std::optional<qint64> optionalBytes(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? std::optional(value.toLongLong()) : std::nullopt;
}

Volume volumeFrom(const QVariantMap &map)
{
    Volume v;
    v.mountPath = map.value(QStringLiteral("mountPath")).toString();
    v.name = map.value(QStringLiteral("name")).toString();
    v.kind = DriveKinds::fromRawValue(map.value(QStringLiteral("kind")).toString()).value_or(DriveKind::other);
    v.total = optionalBytes(map.value(QStringLiteral("total")));
    v.used = optionalBytes(map.value(QStringLiteral("used")));
    v.responsive = map.value(QStringLiteral("responsive"), true).toBool();
    return v;
}

} // namespace

QString Texts::tr(const QString &key, const QVariantList &arguments)
{
    return L10n::tr(key, strings(arguments));
}

QString Texts::trn(const QString &key, qint64 count, const QVariantList &arguments)
{
    return L10n::trn(key, count, strings(arguments));
}

QString Texts::number(qint64 n)
{
    return L10n::number(n, chosenLocale());
}

QString Texts::kindTitle(const QString &rawKind)
{
    return L10n::tr(QStringLiteral("kind.") + rawKind);
}

QString Texts::volumeSize(const QVariantMap &volume)
{
    return SizeText::forVolume(volumeFrom(volume), chosenLocale());
}

QString Texts::driveSize(const QVariantMap &drive)
{
    Drive d;
    d.key = drive.value(QStringLiteral("key")).toString();
    for (const QVariant &v : drive.value(QStringLiteral("volumes")).toList())
        d.volumes << volumeFrom(v.toMap());
    return d.volumes.isEmpty() ? QString() : SizeText::forDrive(d, chosenLocale());
}
