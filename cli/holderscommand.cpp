// vornikctl holders PATH [--json] [--all]: who holds a volume (given its mount point) or a file
// or folder. Exit status 0 when nobody does, 2 when someone does, 1 on bad input.
#include "commands.h"
#include "terminaltext.h"

#include "holders/devicefilter.h"
#include "holders/holdergrouping.h"
#include "holders/holderscanner.h"
#include "holders/systemholds.h"
#include "volumes/deviceid.h"
#include "volumes/fscalls.h"
#include "volumes/mountinfo.h"
#include "volumes/systemroots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds who holds a path, reports it and turns the result into an exit status. The path is first
// looked up through FsCalls under a deadline, and that outcome steers the rest: an answer gives a
// target checked with stat() and a full scan, no answer gives a target made from the text alone
// and a scan by name. The hits are then grouped, kernel groups are dropped unless asked for, and a
// volume's system holds are added. The same two lists feed either printer and decide the status.
struct Options {
    QString path;
    bool json = false;
    bool all = false;
};

// The loop does not stop at a bad argument, so with several of them the message names the last. A
// non-empty error is what turns the result into nullopt. Anything that starts with '-' is taken
// for an option, so a file called -data has to be given as ./-data.
std::optional<Options> parse(const QStringList &args, QString &error)
{
    Options options;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--json"))
            options.json = true;
        else if (arg == QLatin1String("--all"))
            options.all = true;
        else if (arg.startsWith(QLatin1Char('-')) || !options.path.isEmpty())
            error = QStringLiteral("unexpected argument '%1'").arg(arg);
        else
            options.path = arg;
    }
    // An argument refused above keeps its own message: for a lone --jsn the user reads about
    // --jsn, not about a missing path.
    if (error.isEmpty() && options.path.isEmpty())
        error = QStringLiteral("which file, folder or mount point?");
    return error.isEmpty() ? std::optional(options) : std::nullopt;
}

// A mount point is a volume target (the topmost mount there, as that is what its files are on);
// anything else is a file or folder. Without a target, why the path cannot be looked at.
struct Lookup {
    std::optional<HoldTarget> target;
    // The errno of the failed stat(); it means something only while target is empty.
    int error = 0;
};

// The calls in here touch the file system and may block on a dead share, so holders() runs this
// through FsCalls::start and not directly.
Lookup targetFor(const QString &given, const QList<MountEntry> &mounts)
{
    struct stat st {};
    // stat() follows symlinks: a link to a folder is examined as that folder, and a dangling link
    // fails with ENOENT.
    if (::stat(QFile::encodeName(given).constData(), &st) != 0)
        return {std::nullopt, errno};
    const QFileInfo info(given);
    const QString canonical = info.canonicalFilePath();
    // The mount table lists mount points with their links resolved, so the canonical path is
    // compared: a symlink to /media/stick still counts as the volume.
    if (const MountEntry *mount = MountInfo::topmostAt(mounts, QFile::encodeName(canonical))) {
        // stat() of the mount point, as the volume list does: btrfs reports its files under
        // another device than the mount table's.
        const qint32 device = CandidateDevices::statDevice(mount->mountPointBytes)
                                  .value_or(DeviceID::fromMajorMinor(mount->major, mount->minor));
        return {VolumeTarget{canonical, device, false, mount->mountPointBytes}};
    }
    // The path keeps its symlinks here, while isDirectory describes what the last link leads to.
    return {PathTarget{info.absoluteFilePath(), S_ISDIR(st.st_mode)}};
}

// For a path whose file system does not answer: by its name alone. A mount point is still a
// volume (with the mount table's device); anything else counts as a folder, so that whatever
// lies beneath it is found too.
HoldTarget targetByName(const QString &given, const QList<MountEntry> &mounts)
{
    // This resolves no symlinks, as that could hang: /media/x/../stick/ becomes /media/stick, but
    // a link to a mount point is not recognised as the volume and ends up as a path target.
    const QString cleaned = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    if (const MountEntry *mount = MountInfo::topmostAt(mounts, QFile::encodeName(cleaned)))
        return VolumeTarget{cleaned, DeviceID::fromMajorMinor(mount->major, mount->minor), false, mount->mountPointBytes};
    return PathTarget{cleaned, true};
}

// A group without a role reads as an application here, whereas the JSON report gives null for it.
QString roleText(const HolderGroup &group)
{
    return group.role ? SystemRoles::rawValue(*group.role) : QStringLiteral("application");
}

// The kind tells a script which key to expect besides the path: deviceID for a volume, isDirectory
// for a file or folder.
QJsonObject targetJson(const HoldTarget &target)
{
    if (const auto *volume = std::get_if<VolumeTarget>(&target))
        return {{QStringLiteral("kind"), QStringLiteral("volume")},
                {QStringLiteral("path"), volume->mountPath},
                {QStringLiteral("deviceID"), volume->deviceID}};
    // std::get throws when the variant holds another type, so a new sort of target needs a branch
    // before this.
    const auto &path = std::get<PathTarget>(target);
    return {{QStringLiteral("kind"), QStringLiteral("path")},
            {QStringLiteral("path"), path.path},
            {QStringLiteral("isDirectory"), path.isDirectory}};
}

// A missing bundle path or role is written as null, which is what a default QJsonValue is, so the
// keys are the same for each group.
QJsonObject groupJson(const HolderGroup &group)
{
    QJsonArray pids;
    for (const qint32 pid : group.pids())
        pids.append(pid);
    return {{QStringLiteral("key"), group.key},
            {QStringLiteral("displayName"), group.displayName},
            {QStringLiteral("bundlePath"), group.bundlePath ? QJsonValue(*group.bundlePath) : QJsonValue()},
            {QStringLiteral("role"), group.role ? QJsonValue(SystemRoles::rawValue(*group.role)) : QJsonValue()},
            {QStringLiteral("canQuit"), group.canQuit()},
            {QStringLiteral("pids"), pids},
            {QStringLiteral("fileCount"), group.fileCount()},
            {QStringLiteral("paths"), QJsonArray::fromStringList(group.paths)}};
}

// Which of device, container and pid are filled depends on the hold; an empty one becomes null and
// not an empty string.
QJsonObject holdJson(const SystemHold &hold)
{
    return {{QStringLiteral("kind"), SystemHolds::kindName(hold.kind)},
            {QStringLiteral("path"), hold.path},
            {QStringLiteral("device"), hold.device.isEmpty() ? QJsonValue() : QJsonValue(hold.device)},
            {QStringLiteral("container"), hold.container.isEmpty() ? QJsonValue() : QJsonValue(hold.container)},
            {QStringLiteral("pid"), hold.pid ? QJsonValue(*hold.pid) : QJsonValue()}};
}

// The groups arrive already filtered by holders(), so without --all the kernel's are absent here
// too, while scanned, unreadable and duration come straight from the scan.
void printJson(const HoldTarget &target, const QList<HolderGroup> &groups, const QList<SystemHold> &holds,
               const ScanResult &result, QTextStream &out)
{
    QJsonArray array;
    for (const HolderGroup &group : groups)
        array.append(groupJson(group));
    QJsonArray systemHolds;
    for (const SystemHold &hold : holds)
        systemHolds.append(holdJson(hold));
    const QJsonObject report{{QStringLiteral("target"), targetJson(target)},
                             {QStringLiteral("groups"), array},
                             {QStringLiteral("systemHolds"), systemHolds},
                             {QStringLiteral("scanned"), result.scanned},
                             {QStringLiteral("unreadable"), result.unreadable},
                             {QStringLiteral("duration"), result.duration}};
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
}

// A group "Editor" with pids 41 and 52 and one file prints "Editor  (application)", "  pids 41,
// 52", "  1 file" and then its paths, one to a line. A newline inside a path comes out as \x0a, so
// it cannot start a line of its own.
void printHuman(const QString &shown, const QList<HolderGroup> &groups, const QList<SystemHold> &holds,
                const ScanResult &result, QTextStream &out)
{
    using TerminalText::line;
    // With only kernel groups found and no --all, both lists are empty and this line is printed,
    // in step with exit status 0.
    if (groups.isEmpty() && holds.isEmpty())
        line(out, QStringLiteral("Nothing holds %1.").arg(shown));
    if (!holds.isEmpty())
        line(out, QStringLiteral("Held by the system:"));
    for (const SystemHold &hold : holds)
        line(out, QStringLiteral("  ") + Commands::systemHoldText(hold));
    for (const HolderGroup &group : groups) {
        QStringList pids;
        for (const qint32 pid : group.pids())
            pids.append(QString::number(pid));
        // Both values go into a single arg() call; chained calls would take a "%2" inside a
        // display name for a place to fill.
        line(out, QStringLiteral("%1  (%2)").arg(group.displayName, roleText(group)));
        line(out, QStringLiteral("  pid%1 %2").arg(QLatin1String(pids.size() == 1 ? "" : "s"), pids.join(QStringLiteral(", "))));
        line(out, QStringLiteral("  %1 %2").arg(group.fileCount()).arg(QLatin1String(group.fileCount() == 1 ? "file" : "files")));
        for (const QString &path : group.paths)
            line(out, QStringLiteral("    ") + path);
    }
    // A process that could not be inspected may hold the target as well, so this line qualifies
    // even a "Nothing holds" answer.
    if (result.unreadable > 0)
        line(out, QStringLiteral("%1 %2 could not be inspected%3.")
                      .arg(result.unreadable)
                      .arg(QLatin1String(result.unreadable == 1 ? "process" : "processes"),
                           QLatin1String(geteuid() == 0 ? "" : " (run as root to see every process)")));
}

} // namespace

namespace Commands {

// Errors and warnings go to stderr and only the report to stdout, so --json output still parses
// when the path did not answer in time.
int holders(const QStringList &args)
{
    QString error;
    const auto options = parse(args, error);
    QTextStream err(stderr);
    if (!options) {
        misuse(QStringLiteral("vornikctl holders: ") + error);
        return 1;
    }
    // Looking the path up may hang on a share that stopped answering: under a deadline.
    const QList<MountEntry> mounts = MountInfo::read(SystemRoots().mountInfo);
    const QByteArray pathBytes = QFile::encodeName(options->path);
    // The lambda keeps its own copies of the path and the mount list, since the call may still be
    // running after the wait below has ended.
    const DeadlineCall<Lookup> lookup = FsCalls::start(
        "holders target " + pathBytes, pathBytes, [path = options->path, mounts] { return targetFor(path, mounts); });
    // There are three outcomes: no value when the wait ended without an answer, a value without a
    // target when stat() failed, and a value with a target.
    const auto found = lookup.waitUntil(FsCalls::blockedAfter(lookup, HolderScanner::targetDeadline));
    if (found && !found->target) {
        // ENOTDIR means that a parent in the path is a file, as in notes.txt/x; for the user that
        // is the same as a missing file.
        TerminalText::line(err, QStringLiteral("vornikctl holders: %1: %2")
                                    .arg(options->path, found->error == ENOENT || found->error == ENOTDIR
                                                            ? QStringLiteral("no such file or folder")
                                                            : QString::fromLocal8Bit(strerror(found->error))));
        return 1;
    }
    if (!found)
        TerminalText::line(err, options->path + QStringLiteral(" is not responding; its holders are found by path alone."));
    // The inner dereference relies on the return above: an answer that gets this far has a target.
    const HoldTarget target = found ? *found->target : targetByName(options->path, mounts);
    const ScanResult result = found ? HolderScanner::scan(target, true) : HolderScanner::scanByName(target, true);
    QList<HolderGroup> groups = HolderGrouping::group(result.hits);
    // A group without a role compares unequal to kernel and stays.
    if (!options->all)
        groups.removeIf([](const HolderGroup &group) { return group.role == SystemRole::kernel; });
    QList<SystemHold> holds;
    // A file or folder gets no system holds: the list stays empty for it.
    if (const auto *volume = std::get_if<VolumeTarget>(&target); volume) {
        if (const auto at = SystemHolds::targetAt(volume->systemPath(), false))
            holds = SystemHolds::find(*at, {}, QStringLiteral("/proc"), result.mountNamespaces);
    }
    QTextStream out(stdout);
    if (options->json)
        printJson(target, groups, holds, result, out);
    else
        printHuman(options->path, groups, holds, result, out);
    // A system hold is enough for status 2, even when no process was found.
    return groups.isEmpty() && holds.isEmpty() ? 0 : 2;
}

} // namespace Commands
