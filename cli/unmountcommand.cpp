// vornikctl unmount MOUNTPOINT, eject DRIVE [--force], and watch: the unmounter's flows with
// the tray's 15-second deadline, and other programs' unmount requests as they happen.
// Exit status: 0 done, 2 busy, 3 not responding, 130 stopped with Ctrl+C while writing, 1
// anything else. Unwritten data is written out first, as long as the disk keeps writing. At a
// terminal, a password polkit asks for is asked there unless a desktop agent asks.
#include "commands.h"
#include "terminaltext.h"
#include "ttyagent.h"
#include "writeout.h"

#include "holders/systemholds.h"
#include "unmount/ejectwatcher.h"
#include "unmount/kerneldisks.h"
#include "unmount/unmountdeadline.h"
#include "unmount/unmounter.h"
#include "volumes/deadline.h"
#include "volumes/drive.h"
#include "volumes/volumelister.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>
#include <QTextStream>
#include <QThread>
#include <climits>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct Target {
    QString argument;        // for messages
    QByteArray argumentBytes; // as given, for the mount table
    bool force = false;
    bool json = false;
};

std::optional<Target> parse(const QString &command, const QList<QByteArray> &args)
{
    Target target;
    for (const QByteArray &bytes : args) {
        const QString arg = QFile::decodeName(bytes);
        if (arg == QLatin1String("--force")) {
            target.force = true;
        } else if (arg == QLatin1String("--json")) {
            target.json = true;
        } else if (arg.startsWith(QLatin1Char('-')) || !target.argument.isEmpty()) {
            Commands::misuse(QStringLiteral("vornikctl %1: unexpected argument '%2'").arg(command, arg));
            return std::nullopt;
        } else {
            target.argument = arg;
            target.argumentBytes = bytes;
        }
    }
    if (target.argument.isEmpty()) {
        Commands::misuse(QStringLiteral("vornikctl %1: missing argument").arg(command));
        return std::nullopt;
    }
    return target;
}

// Lexically only: resolving symlinks would touch the file system, which may hang. On bytes,
// since a name that is not UTF-8 would not survive as text: Latin-1 maps each byte to one
// character and back, and "/" and "." are the same in both.
QByteArray mountPathOf(const QByteArray &argument)
{
    QByteArray path = argument;
    if (!path.startsWith('/')) {
        char here[PATH_MAX];
        path = (::getcwd(here, sizeof here) ? QByteArray(here) : QByteArray("/")) + '/' + path;
    }
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

std::optional<Volume> listedVolume(const QList<Volume> &volumes, const QByteArray &mountPath)
{
    for (const Volume &v : volumes) {
        if (v.systemPath() == mountPath)
            return v;
    }
    return std::nullopt;
}

// With --json, one object on stdout: what happened and what was written out before.
void printJson(const QString &subject, const QString &result, const WriteOut::Summary &written)
{
    QJsonObject object{{QStringLiteral("target"), subject},
                       {QStringLiteral("result"), result},
                       {QStringLiteral("written"), written.written},
                       {QStringLiteral("writeSeconds"), std::round(written.seconds * 10) / 10}};
    QTextStream(stdout) << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

QString resultName(UnmountOutcome::Kind kind)
{
    switch (kind) {
    case UnmountOutcome::Kind::ok:
    case UnmountOutcome::Kind::notMounted: return QStringLiteral("done");
    case UnmountOutcome::Kind::busy: return QStringLiteral("busy");
    case UnmountOutcome::Kind::timedOut: return QStringLiteral("notResponding");
    case UnmountOutcome::Kind::failed: break;
    }
    return QStringLiteral("failed");
}

int report(const UnmountResult &result, const QString &done, const QString &subject, const Target &target,
           const WriteOut::Summary &written = {})
{
    using TerminalText::line;
    QTextStream out(stdout), err(stderr);
    if (target.json)
        printJson(subject, resultName(result.outcome.kind()), written);
    const QString what = result.volume ? TerminalText::printableBytes(result.volume->systemPath()) : subject;
    switch (result.outcome.kind()) {
    case UnmountOutcome::Kind::ok:
    case UnmountOutcome::Kind::notMounted:
        if (!target.json)
            line(out, done);
        return 0;
    case UnmountOutcome::Kind::busy: {
        const auto pid = result.outcome.pid();
        // A disk, or a volume already unmounted (refused at its disk), has no holders to look up
        // by path: the eject names what it can below.
        const bool mounted = result.volume && VolumeLister::isMountPoint(result.volume->systemPath());
        line(err, QStringLiteral("%1 is in use%2.%3")
                      .arg(what, pid ? QStringLiteral(" by process %1").arg(*pid) : QString(),
                           mounted ? QStringLiteral(" See who holds it: vornikctl holders ") + what : QString()));
        return 2;
    }
    case UnmountOutcome::Kind::timedOut:
        line(err, what + QStringLiteral(" is not responding. With --force it is detached without waiting for it."));
        return 3;
    case UnmountOutcome::Kind::failed: {
        const auto failure = *result.outcome.failure();
        QString text = QStringLiteral("Could not release %1: %2")
                           .arg(what, failure.message.value_or(QStringLiteral("no reason given")));
        // polkit's own words say it all; a status number would only add noise.
        if (result.outcome.denial() == UnmountOutcome::Denial::none)
            text += QStringLiteral(" (code %1)").arg(failure.code);
        line(err, text);
        return 1;
    }
    }
    return 1;
}

// Writes the volumes' data out before they are unmounted; an answer when the command ends there.
std::optional<int> writeOutFirst(const QList<Volume> &volumes, const QString &subject, const Target &target,
                                 WriteOut::Summary &summary)
{
    summary = WriteOut::run(volumes, UnmountDeadline::seconds());
    QTextStream err(stderr);
    if (summary.end == WriteOut::End::interrupted) {
        if (target.json)
            printJson(subject, QStringLiteral("stopped"), summary);
        TerminalText::line(err, QStringLiteral("Stopped while writing: nothing was unmounted, %1 is still mounted.").arg(subject));
        return 130;
    }
    if (summary.end == WriteOut::End::silent && !target.force)
        return report({UnmountOutcome::timedOut(), volumes.first()}, {}, subject, target, summary);
    if (summary.written >= 1000 * 1000)
        TerminalText::line(err, QStringLiteral("Wrote %1 in %2 s.")
                                    .arg(QLocale::c().formattedDataSize(summary.written, 1, QLocale::DataSizeSIFormat),
                                         QString::number(summary.seconds, 'f', 0)));
    return std::nullopt;
}

// After a refused eject: what the system itself holds on the disk (a swap partition, what is
// stacked on its partitions, the refused volume's mount in another namespace), or else which
// of its devices the kernel still keeps open.
void nameDiskHolds(const QString &disk, const std::optional<Volume> &refused)
{
    SystemHoldTarget target{{}, 0, 0, true, disk};
    if (refused && refused->bsdName)
        target = {refused->systemPath(), ::major(quint32(refused->deviceID)), ::minor(quint32(refused->deviceID)), true,
                  *refused->bsdName};
    const QList<SystemHold> holds = SystemHolds::find(target);
    QTextStream err(stderr);
    for (const SystemHold &hold : holds)
        TerminalText::line(err, QStringLiteral("  ") + Commands::systemHoldText(hold));
    if (!holds.isEmpty())
        return;
    // Opening a failing drive's nodes may block: under a deadline.
    const auto claimed = withDeadline(Unmounter::claimDeadline, [disk] { return KernelDisks::claimedDevice(SystemRoots(), disk, true); });
    if (claimed && *claimed)
        TerminalText::line(err, QStringLiteral("  /dev/%1 is still in use by the kernel (a file system detached while in use, "
                                               "or a member of a mounted btrfs)").arg(**claimed));
}

int fail(const QString &message)
{
    QTextStream err(stderr);
    TerminalText::line(err, message);
    return 1;
}

// "sdb", "/dev/sdb", "/dev/disk/by-id/…", a partition, or a mount point of one of its volumes.
std::optional<QString> diskOf(const Target &target, const QList<Volume> &volumes)
{
    const QString &argument = target.argument;
    if (argument.startsWith(QLatin1String("/dev/"))) {
        const QString device = QFileInfo(argument).canonicalFilePath();
        if (device.isEmpty())
            return std::nullopt;
        const QString name = device.mid(5);
        return VolumeLister::physicalWholeDisk(name).value_or(name);
    }
    if (argument.contains(QLatin1Char('/'))) {
        const auto volume = listedVolume(volumes, mountPathOf(target.argumentBytes));
        return volume ? volume->physicalDisk : std::nullopt;
    }
    if (!QFileInfo::exists(QStringLiteral("/sys/class/block/") + argument))
        return std::nullopt;
    return VolumeLister::physicalWholeDisk(argument).value_or(argument);
}

} // namespace

namespace Commands {

int unmount(const QList<QByteArray> &args)
{
    const auto target = parse(QStringLiteral("unmount"), args);
    if (!target)
        return 1;
    const QByteArray mountPathBytes = mountPathOf(target->argumentBytes);
    const QString mountPath = QFile::decodeName(mountPathBytes);
    const QString shown = TerminalText::printableBytes(mountPathBytes);
    if (!VolumeLister::isMountPoint(mountPathBytes))
        return fail(QStringLiteral("vornikctl unmount: %1 is not a mount point").arg(shown));
    const auto volume = listedVolume(VolumeLister::list(), mountPathBytes);
    if (!volume)
        return fail(QStringLiteral("vornikctl unmount: %1 is not an external volume").arg(shown));
    const TtyAgent agent;
    const QList<Volume> volumes{*volume};
    WriteOut::Summary written;
    if (const auto ended = writeOutFirst(volumes, mountPath, *target, written))
        return *ended;
    const UnmountResult result = QCoro::waitFor(Unmounter::shared().unmount(volumes, target->force, false, UnmountDeadline::seconds()));
    return report(result, QStringLiteral("Unmounted %1.").arg(shown), mountPath, *target, written);
}

int eject(const QList<QByteArray> &args)
{
    const auto target = parse(QStringLiteral("eject"), args);
    if (!target)
        return 1;
    const TtyAgent agent;
    const QList<Volume> listed = VolumeLister::list();
    // A volume without a disk (a network share) is its own drive: ejecting it unmounts it.
    if (target->argument.contains(QLatin1Char('/')) && !target->argument.startsWith(QLatin1String("/dev/"))) {
        const auto volume = listedVolume(listed, mountPathOf(target->argumentBytes));
        if (volume && !volume->physicalDisk) {
            const UnmountResult result =
                QCoro::waitFor(Unmounter::shared().unmount({*volume}, target->force, true, UnmountDeadline::seconds()));
            const QString shown = TerminalText::printableBytes(volume->systemPath());
            return report(result, QStringLiteral("Ejected %1.").arg(shown), volume->mountPath, *target);
        }
    }
    const auto disk = diskOf(*target, listed);
    if (!disk)
        return fail(QStringLiteral("vornikctl eject: no drive found for %1").arg(TerminalText::printableBytes(target->argumentBytes)));
    QList<Volume> volumes;
    for (const Drive &drive : Drive::group(listed)) {
        if (drive.key == *disk)
            volumes = drive.volumes;
    }
    const QString done = QStringLiteral("Ejected %1.").arg(*disk);
    if (volumes.isEmpty()) {
        // Nothing of it is mounted: only the disk itself is left to eject.
        const UnmountOutcome outcome = QCoro::waitFor(Unmounter::shared().ejectDisk(*disk, UnmountDeadline::seconds(), target->force));
        const int status = report({outcome, std::nullopt}, done, *disk, *target);
        if (outcome.is(UnmountOutcome::Kind::busy))
            nameDiskHolds(*disk, std::nullopt);
        return status;
    }
    WriteOut::Summary written;
    if (const auto ended = writeOutFirst(volumes, *disk, *target, written))
        return *ended;
    const UnmountResult result = QCoro::waitFor(Unmounter::shared().unmount(volumes, target->force, true, UnmountDeadline::seconds()));
    const int status = report(result, done, *disk, *target, written);
    if (result.outcome.is(UnmountOutcome::Kind::busy))
        nameDiskHolds(*disk, result.volume);
    return status;
}

int watch(const QStringList &args)
{
    if (!args.isEmpty()) {
        misuse(QStringLiteral("vornikctl watch: unexpected argument '%1'").arg(args.first()));
        return 1;
    }
    if (!QDBusConnection::systemBus().isConnected())
        return fail(QStringLiteral("vornikctl watch: no system bus, nothing to watch"));
    auto *app = QCoreApplication::instance();
    EjectWatcher watcher([app](const QString &name) {
        QMetaObject::invokeMethod(app, [name] {
            QTextStream out(stdout);
            TerminalText::line(out, name);
            out.flush(); // one line each, flushed: readers may be pipes
        });
    });
    for (int i = 0; i < 100 && !watcher.isWatching(); ++i)
        QThread::msleep(20);
    if (!watcher.isWatching())
        return fail(QStringLiteral("vornikctl watch: cannot subscribe to UDisks2 on the system bus"));
    QTextStream err(stderr);
    TerminalText::line(err, QStringLiteral("Watching unmount and eject requests; press Ctrl+C to stop."));
    err.flush();
    return QCoreApplication::exec();
}

} // namespace Commands
