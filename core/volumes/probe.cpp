#include "probe.h"

#include "childprocess.h"
#include "deviceid.h"
#include "rawprobe.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The helper named by the environment (a build tree's), else the one installed beside this
// program; none when neither can be run, and then the probe runs in this process. Never
// destroyed: a probe left at its deadline may still use it while the program exits.
const QByteArray &helperPath()
{
    static const QByteArray &path = *new QByteArray([] {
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
    }());
    return path;
}

} // namespace

namespace Probe {

ProbeResult run(const QByteArray &mountPath, const std::optional<QString> &bsdName, const BlockDevices &devices)
{
    // In the helper when there is one: while the volume hangs, this thread waits in a pipe read
    // and the helper alone is stuck in the file system. A helper that fails answers nothing.
    std::optional<RawProbe> raw;
    const ChildProcess::Result helper = helperPath().isEmpty()
        ? ChildProcess::Result{ENOENT, 0, {}}
        : ChildProcess::run(helperPath(), {mountPath}, ChildProcess::Capture::standardOutput, false);
    if (helper.startError != 0)
        raw = probeVolume(mountPath.constData());
    else if (helper.status == 0)
        raw = decodeProbe(helper.output.toStdString());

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
