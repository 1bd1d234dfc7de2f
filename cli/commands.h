// The subcommands of vornikctl; each returns the process exit status.
#pragma once

#include <QStringList>

struct SystemHold;

namespace Commands {

QString usage();
// A command used wrongly: the message, then the usage, on stderr.
void misuse(const QString &message);
int list(const QStringList &args);
int holders(const QStringList &args);
// These two take their arguments as the bytes given: mount points are matched by them.
int unmount(const QList<QByteArray> &args);
int eject(const QList<QByteArray> &args);
int watch(const QStringList &args);

// What the kernel holds on a volume's or disk's behalf, in words for a terminal.
QString systemHoldText(const SystemHold &hold);

} // namespace Commands
