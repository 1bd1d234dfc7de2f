// Script interpreters and how each reads its options, to tell from an interpreter's command line
// which script it runs: a python3 running duplicity is duplicity to the user, and is quit as that.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringView>
#include <optional>

namespace Interpreters {

// True for the file name of a script interpreter's executable: "python3.11", "bash", "node",
// "lua5.4". A version may follow the interpreter's name; "shred" or "php-fpm8.2" are none.
bool isInterpreter(QStringView executableName);

// What an interpreter runs, from its arguments (argv[0] first, as /proc/PID/cmdline gives them):
// the first argument that is neither an option nor an option's value, or the module after
// python's -m, or the script after php's -f. Nothing for inline code (-c, -e), a program read
// from standard input, an empty argument, no such argument, or no interpreter.
std::optional<QByteArrayView> script(QStringView interpreter, const QList<QByteArrayView> &arguments);

} // namespace Interpreters
