#include "userunmount.h"

#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

bool ownFuseMount(const MountEntry &entry, uid_t uid)
{
    if (entry.fsType != QLatin1String("fuse") && !entry.fsType.startsWith(QLatin1String("fuse.")))
        return false;
    static const QRegularExpression userId(QStringLiteral("(?:^|,)user_id=(\\d+)(?:,|$)"));
    const QRegularExpressionMatch match = userId.match(entry.superOptions);
    bool ok = false;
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
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, QString::fromLocal8Bit(strerror(errno))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char *> argv{const_cast<char *>(command.program.constData())};
    for (const QByteArray &argument : command.arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // The user's PATH finds the helpers; their messages come in the user's language.
    const int spawned = posix_spawnp(&child, command.program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return {-1, QStringLiteral("cannot run %1: %2").arg(QString::fromLocal8Bit(command.program),
                                                           QString::fromLocal8Bit(strerror(spawned)))};
    }
    QByteArray output;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (output.size() < 4096)
            output.append(buffer, got);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {exitStatus, QString::fromLocal8Bit(output).trimmed()};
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
