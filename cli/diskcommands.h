// The commands that speak to the disk service (list, unmount, eject, watch) live in a library of
// their own, lib/vornik/plugins/vornikctl-disks.so beside the program's folder, opened only for
// them: D-Bus, QCoro, libmount and what they load cost every other command, `holders` above all,
// milliseconds of start-up each time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace DiskCommands {

bool handles(const QString &command);
// The command's exit status; 1 with a message when the library cannot be opened.
int run(const QString &command, const QStringList &args, const QList<QByteArray> &raw);

// The function the library exports.
using Entry = int(const QString &command, const QStringList &args, const QList<QByteArray> &raw);
inline constexpr char entryPoint[] = "vornikctlDiskCommand";

} // namespace DiskCommands
