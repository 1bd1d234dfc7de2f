// vornikctl: the drive list, holders and ejects from a terminal, on the same core as the tray.
#include "commands.h"
#include "diskcommands.h"
#include "stuckthreads.h"
#include "terminaltext.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

// The arguments as bytes: a mount point that is not UTF-8 must reach the mount table unchanged.
int run(QList<QByteArray> raw)
{
    QStringList args;
    for (const QByteArray &arg : raw)
        args.append(QFile::decodeName(arg));
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        QTextStream out(args.isEmpty() ? stderr : stdout);
        TerminalText::lines(out, Commands::usage());
        return args.isEmpty() ? 1 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        QTextStream out(stdout);
        TerminalText::line(out, QStringLiteral("vornikctl " VORNIK_VERSION));
        return 0;
    }
    const QString command = args.takeFirst();
    raw.removeFirst();
    if (command == QLatin1String("holders"))
        return Commands::holders(args);
    if (DiskCommands::handles(command))
        return DiskCommands::run(command, args, raw);
    Commands::misuse(QStringLiteral("vornikctl: unknown command '%1'").arg(command));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    StuckThreads::runInChild();
    // Never destroyed: its destructor would wait for pool threads that a dead share may hold.
    new QCoreApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornikctl"));
    StuckThreads::finish(run(QList<QByteArray>(argv + 1, argv + argc)));
}
