// vornikctl list [--json | --mount-points | --drive-names]: the drives and their volumes, for
// people or for scripts (the two plain lists feed the shells' completion).
#include "commands.h"
#include "terminaltext.h"

#include "volumes/drive.h"
#include "volumes/volumelister.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>

namespace {

// Prints the external drives and their volumes in one of four forms. The options settle the form
// first; then the volumes are listed once and grouped by drive, and that grouping feeds whichever
// form was chosen. The two plain lists are written as raw bytes, the human form goes through
// TerminalText, and JSON is an array of drives with their volumes nested inside. Both non-JSON
// printers take a drive's first volume without checking, so a drive must have at least one.
QJsonValue optionalJson(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// JSON numbers are doubles here, which hold whole byte counts exactly up to 2^53, about 9 PB.
QJsonValue optionalJson(const std::optional<qint64> &value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

// Unset values become null and are not left out, so each volume has the same keys.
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

// Wording for people only: the JSON uses DriveKinds::rawValue, so a title can change without
// affecting scripts.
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

// In an English locale a stick may show as "Stick  (USB drive, /dev/sdb)", followed by "
// /media/stick  /dev/sdb1  1.00 GiB of 8.00 GiB used" for its volume.
void printHuman(const QList<Drive> &drives, QTextStream &out)
{
    if (drives.isEmpty()) {
        TerminalText::line(out, QStringLiteral("No external drives."));
        return;
    }
    const QLocale locale;
    for (const Drive &drive : drives) {
        QString head = drive.title() + QStringLiteral("  (") + kindTitle(drive.kind());
        // A network share has no physical disk, so its heading ends after the kind.
        if (drive.volumes.first().physicalDisk)
            head += QStringLiteral(", /dev/") + *drive.volumes.first().physicalDisk;
        TerminalText::line(out, head + QLatin1Char(')'));
        for (const Volume &v : drive.volumes) {
            // The kernel's bytes: a name that is not UTF-8 shows which bytes it has.
            QString row = QStringLiteral("  ") + TerminalText::printableBytes(v.systemPath());
            if (v.bsdName)
                row += QStringLiteral("  /dev/") + *v.bsdName;
            // This is tested before the sizes, so a silent volume shows no usage even if figures
            // are present. Otherwise usage needs both numbers, and the row simply ends without
            // them.
            if (!v.responsive)
                row += QStringLiteral("  not responding");
            else if (v.total && v.used)
                row += QStringLiteral("  %1 of %2 used").arg(locale.formattedDataSize(*v.used), locale.formattedDataSize(*v.total));
            // The mount point in the row was escaped above and passes through line() a second
            // time; backslashes are left alone there, so nothing is escaped twice.
            TerminalText::line(out, row);
        }
    }
}

// One per line, as the kernel's bytes: a completion hands them back to unmount, holders or eject,
// which match them byte for byte. A drive without a disk (a share) is named by its mount point.
void printPlain(const QList<Drive> &drives, bool mountPoints)
{
    // A QFile takes the bytes as they are, where a QTextStream would pass them through text and
    // could alter a name that is not UTF-8.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return;
    for (const Drive &drive : drives) {
        if (!mountPoints) {
            const Volume &first = drive.volumes.first();
            out.write((first.physicalDisk ? QFile::encodeName(*first.physicalDisk) : first.systemPath()) + '\n');
            continue;
        }
        for (const Volume &v : drive.volumes)
            out.write(v.systemPath() + '\n');
    }
}

// The human form has no option of its own; list() also uses it to mean that no form has been
// chosen yet.
enum class ListForm { human, json, mountPoints, driveNames };

} // namespace

namespace Commands {

int list(const QStringList &args)
{
    static const QHash<QString, ListForm> forms{{QStringLiteral("--json"), ListForm::json},
                                                {QStringLiteral("--mount-points"), ListForm::mountPoints},
                                                {QStringLiteral("--drive-names"), ListForm::driveNames}};
    ListForm form = ListForm::human;
    for (const QString &arg : args) {
        // Without this check value() would return a default ListForm, which is human, and a
        // mistyped option would go unnoticed.
        if (!forms.contains(arg)) {
            misuse(QStringLiteral("vornikctl list: unknown option '%1'").arg(arg));
            return 1;
        }
        // Repeating an option is accepted, mixing two is not: --json --json passes, --json
        // --drive-names is refused.
        if (form != ListForm::human && form != forms.value(arg)) {
            misuse(QStringLiteral("vornikctl list: choose one of --json, --mount-points and --drive-names"));
            return 1;
        }
        form = forms.value(arg);
    }
    const QList<Drive> drives = Drive::group(VolumeLister::list());
    if (form == ListForm::mountPoints || form == ListForm::driveNames) {
        printPlain(drives, form == ListForm::mountPoints);
        return 0;
    }
    QTextStream out(stdout);
    if (form == ListForm::human) {
        printHuman(drives, out);
        return 0;
    }
    // Without drives this stays an empty array, so a script still gets valid JSON and not the
    // sentence shown to people.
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
