// Asks the shells' completion scripts for vornikctl what they offer on a command line, as a
// user pressing Tab would get it: bash through its completion function, fish through
// "complete -C".
#pragma once

#include <QString>
#include <QStringList>

namespace Completion {

// The words offered for the last word of the line ("vornikctl un" → "unmount"). The folder of
// vornikctl is put first on PATH; nothing is returned when the shell fails.
QStringList bash(const QString &script, const QString &line, const QString &programFolder);
QStringList fish(const QString &script, const QString &line, const QString &programFolder);

} // namespace Completion
