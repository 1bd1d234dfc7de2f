/*
 * Turns a mount entry into a helper's command line, runs it and reads the answer as an
 * UnmountOutcome. The steps are called in that order: commandFor(), run(), outcomeOf(). Only run()
 * starts a process; the other two work on their arguments alone.
 */
#include "userunmount.h"

#include "volumes/childprocess.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace {

bool ownFuseMount(const MountEntry &entry, uid_t uid)
{
    if (entry.fsType != QLatin1String("fuse") && !entry.fsType.startsWith(QLatin1String("fuse.")))
        return false;
    // The groups at both ends demand a whole option: "rw,user_id=1000,group_id=1000" yields 1000,
    // while "xuser_id=1000" does not match.
    static const QRegularExpression userId(QStringLiteral("(?:^|,)user_id=(\\d+)(?:,|$)"));
    const QRegularExpressionMatch match = userId.match(entry.superOptions);
    bool ok = false;
    // toUInt() returns 0 for a number that overflows, which would equal root's uid; testing ok
    // after the call rules that out.
    return match.hasMatch() && match.captured(1).toUInt(&ok) == uid && ok;
}

} // namespace

namespace UserUnmount {

Command commandFor(const MountEntry &entry, uid_t uid, bool force)
{
    // "--" keeps a mount point that starts with "-" from reading as an option.
    if (ownFuseMount(entry, uid)) {
        QList<QByteArray> arguments{force ? "-uz" : "-u", "--", entry.mountPointBytes};
        return {"fusermount3", arguments};
    }
    QList<QByteArray> arguments;
    if (force)
        arguments << "--lazy";
    arguments << "--" << entry.mountPointBytes;
    return {"umount", arguments};
}

Answer run(const Command &command)
{
    // The user's PATH finds the helpers; their messages come in the user's language.
    const ChildProcess::Result result =
        ChildProcess::run(command.program, command.arguments, ChildProcess::Capture::standardError, true);
    // Status -1 is not 0, so outcomeOf() cannot take a helper that never started for a success.
    if (result.startError != 0)
        return {-1, QStringLiteral("cannot run %1: %2").arg(QString::fromLocal8Bit(command.program),
                                                           QString::fromLocal8Bit(strerror(result.startError)))};
    return {result.status, QString::fromLocal8Bit(result.output).trimmed()};
}

UnmountOutcome outcomeOf(const Answer &answer)
{
    if (answer.status == 0)
        return UnmountOutcome::ok();
    if (answer.message.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return UnmountOutcome::busy();
    return UnmountOutcome::failed(EPERM, answer.message);
}

} // namespace UserUnmount
