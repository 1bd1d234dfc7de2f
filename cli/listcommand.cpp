// vornikctl list [--json]: the drives and their volumes, for people or for scripts.
#include "commands.h"

#include "volumes/drive.h"
#include "volumes/volumelister.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>

namespace {

QJsonValue optionalJson(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalJson(const std::optional<qint64> &value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonObject volumeJson(const Volume &v)
{
    return QJsonObject{
        {QStringLiteral("mountPath"), v.mountPath},
        {QStringLiteral("name"), v.name},
        {QStringLiteral("kind"), DriveKinds::rawValue(v.kind)},
        {QStringLiteral("total"), optionalJson(v.total)},
        {QStringLiteral("used"), optionalJson(v.used)},
        {QStringLiteral("bsdName"), optionalJson(v.bsdName)},
        {QStringLiteral("physicalDisk"), optionalJson(v.physicalDisk)},
        {QStringLiteral("deviceName"), optionalJson(v.deviceName)},
        {QStringLiteral("deviceID"), v.deviceID},
        {QStringLiteral("isNetwork"), v.isNetwork},
        {QStringLiteral("responsive"), v.responsive},
    };
}

QString kindTitle(DriveKind kind)
{
    switch (kind) {
    case DriveKind::usb: return QStringLiteral("USB drive");
    case DriveKind::thunderbolt: return QStringLiteral("Thunderbolt drive");
    case DriveKind::card: return QStringLiteral("Memory card");
    case DriveKind::diskImage: return QStringLiteral("Disk image");
    case DriveKind::network: return QStringLiteral("Network share");
    case DriveKind::timeMachine: return QStringLiteral("Backup volume");
    case DriveKind::other: return QStringLiteral("External drive");
    }
    return {};
}

void printHuman(const QList<Drive> &drives, QTextStream &out)
{
    if (drives.isEmpty()) {
        out << "No external drives.\n";
        return;
    }
    const QLocale locale;
    for (const Drive &drive : drives) {
        out << drive.title() << "  (" << kindTitle(drive.kind());
        if (drive.volumes.first().physicalDisk)
            out << ", /dev/" << *drive.volumes.first().physicalDisk;
        out << ")\n";
        for (const Volume &v : drive.volumes) {
            out << "  " << v.mountPath;
            if (v.bsdName)
                out << "  /dev/" << *v.bsdName;
            if (!v.responsive)
                out << "  not responding";
            else if (v.total && v.used)
                out << "  " << locale.formattedDataSize(*v.used) << " of " << locale.formattedDataSize(*v.total) << " used";
            out << '\n';
        }
    }
}

} // namespace

namespace Commands {

QString usage()
{
    return QStringLiteral("Usage: vornikctl <command> [options]\n\n"
                          "Commands:\n"
                          "  list [--json]   the external drives and their volumes\n"
                          "  holders PATH [--json] [--all]\n"
                          "                  who holds a volume (its mount point) or a file or folder;\n"
                          "                  exit status 2 when someone does\n"
                          "  unmount MOUNTPOINT [--force] [--json]\n"
                          "                  unmount one external volume\n"
                          "  eject DRIVE [--force] [--json]\n"
                          "                  unmount every volume of a drive (sdb, /dev/sdb or a mount\n"
                          "                  point) and eject it; exit status 2 busy, 3 not responding\n"
                          "                  Unwritten data is written out first, with its progress, for\n"
                          "                  as long as the drive keeps writing; Ctrl+C then stops and\n"
                          "                  leaves it mounted (exit status 130)\n"
                          "  watch           print each unmount or eject another program requests\n"
                          "\n"
                          "vornikctl --version prints the version.\n");
}

int list(const QStringList &args)
{
    bool json = false;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--json")) {
            json = true;
        } else {
            QTextStream(stderr) << "vornikctl list: unknown option '" << arg << "'\n\n" << usage();
            return 1;
        }
    }
    const QList<Drive> drives = Drive::group(VolumeLister::list());
    QTextStream out(stdout);
    if (!json) {
        printHuman(drives, out);
        return 0;
    }
    QJsonArray array;
    for (const Drive &drive : drives) {
        QJsonArray volumes;
        for (const Volume &v : drive.volumes)
            volumes.append(volumeJson(v));
        array.append(QJsonObject{{QStringLiteral("key"), drive.key},
                                 {QStringLiteral("title"), drive.title()},
                                 {QStringLiteral("kind"), DriveKinds::rawValue(drive.kind())},
                                 {QStringLiteral("volumes"), volumes}});
    }
    out << QJsonDocument(array).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace Commands
