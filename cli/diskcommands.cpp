/*
 * Runs the disk commands from a library loaded on demand: handles() tells which commands belong
 * there, and run() resolves the entry point and passes the arguments on.
 */
#include "diskcommands.h"

#include "terminaltext.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QTextStream>

namespace DiskCommands {

bool handles(const QString &command)
{
    static const QStringList commands{QStringLiteral("list"), QStringLiteral("unmount"), QStringLiteral("eject"),
                                      QStringLiteral("watch")};
    return commands.contains(command);
}

int run(const QString &command, const QStringList &args, const QList<QByteArray> &raw)
{
    // Found from the program's folder, not the working directory: /usr/bin leads to
    // /usr/lib/vornik/plugins.
    QLibrary library(QDir::cleanPath(QCoreApplication::applicationDirPath()
                                     + QStringLiteral("/../lib/vornik/plugins/vornikctl-disks.so")));
    // Every symbol bound at once: a library that does not belong to this program fails here.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    // resolve() loads the library first, so a failed load and a missing symbol both give null
    // here.
    auto *entry = reinterpret_cast<Entry *>(library.resolve(entryPoint));
    if (!entry) {
        QTextStream err(stderr);
        TerminalText::line(err, QStringLiteral("vornikctl: cannot open the disk commands: ") + library.errorString());
        return 1;
    }
    return entry(command, args, raw);
}

} // namespace DiskCommands
