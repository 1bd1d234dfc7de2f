// Quit and force quit for the holders page: signals reach only the user's own processes, and
// only the very process a scan saw, never a later one that was given its pid.
#pragma once

#include "holders/processref.h"

#include <QList>
#include <QString>
#include <optional>

namespace ProcessSignals {

// Sends the signal to each process that is still the one the scan saw (same start time) and
// demonstrably belongs to the current user; one that has ended, whose pid now names another
// process, whose owner cannot be read or is another user is left alone. Answers how many were
// signalled.
int sendToOwn(const QList<ProcessRef> &processes, int signal, const QString &procRoot = QStringLiteral("/proc"));
// True while the process the scan saw exists (a zombie too), whoever owns it.
bool isRunning(const ProcessRef &process, const QString &procRoot = QStringLiteral("/proc"));
// The process that has `pid` now, when there is one.
std::optional<ProcessRef> current(qint32 pid, const QString &procRoot = QStringLiteral("/proc"));
// The real user id from /proc/PID/status, when readable.
std::optional<uint> ownerOf(qint32 pid, const QString &procRoot = QStringLiteral("/proc"));

} // namespace ProcessSignals
