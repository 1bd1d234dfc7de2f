#include "probe.h"

#include "deviceid.h"
#include "rawprobe.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The helper named by the environment (a build tree's), else the one installed beside this
// program; none when neither can be run, and then the probe runs in this process.
const QByteArray &helperPath()
{
    static const QByteArray path = [] {
        QByteArray named = qgetenv("VORNIK_PROBE_HELPER");
        if (named.isEmpty()) {
            char self[4096];
            const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
            if (size > 0) {
                const QByteArray exe(self, size);
                named = exe.left(exe.lastIndexOf('/') + 1) + VORNIK_PROBE_FROM_BINDIR;
            }
        }
        return !named.isEmpty() && access(named.constData(), X_OK) == 0 ? named : QByteArray();
    }();
    return path;
}

// Runs the helper and reads its one line. While the volume hangs, this thread waits in a pipe
// read, which ends with the process; the helper alone is stuck in the file system.
// Nothing when the helper could not be started.
std::optional<std::optional<RawProbe>> probeInHelper(const QByteArray &helper, const QByteArray &mountPath)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours: a helper stuck for good must not keep a pipe or file open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    char *argv[] = {const_cast<char *>(helper.constData()), const_cast<char *>(mountPath.constData()), nullptr};
    char *noEnvironment[] = {nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, helper.constData(), &actions, nullptr, argv, noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[256];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || output.size() > 4096)
            break;
        output.append(buffer, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::optional<RawProbe>();
    return decodeProbe(output);
}

} // namespace

namespace Probe {

ProbeResult run(const QByteArray &mountPath, const std::optional<QString> &bsdName, const BlockDevices &devices)
{
    std::optional<RawProbe> raw;
    const std::optional<std::optional<RawProbe>> fromHelper =
        helperPath().isEmpty() ? std::nullopt : probeInHelper(helperPath(), mountPath);
    raw = fromHelper ? *fromHelper : probeVolume(mountPath.constData());

    ProbeResult result;
    if (raw) {
        if (raw->device)
            result.deviceID = DeviceID::fromDev(*raw->device);
        result.total = raw->total;
        result.used = raw->used;
        result.isTimeMachine = raw->isBackup;
    }
    if (bsdName)
        result.name = devices.label(*bsdName);
    return result;
}

} // namespace Probe
