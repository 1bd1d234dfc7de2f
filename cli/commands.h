// The subcommands of vornikctl; each returns the process exit status.
#pragma once

#include <QStringList>

namespace Commands {

QString usage();
int list(const QStringList &args);
int holders(const QStringList &args);
int unmount(const QStringList &args);
int eject(const QStringList &args);
int watch(const QStringList &args);

} // namespace Commands
