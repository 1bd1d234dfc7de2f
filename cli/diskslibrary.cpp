// The disk commands' library: its one entry point, which vornikctl resolves by name.
#include "commands.h"
#include "diskcommands.h"

extern "C" Q_DECL_EXPORT int vornikctlDiskCommand(const QString &command, const QStringList &args,
                                                   const QList<QByteArray> &raw)
{
    if (command == QLatin1String("list"))
        return Commands::list(args);
    if (command == QLatin1String("unmount"))
        return Commands::unmount(raw);
    if (command == QLatin1String("eject"))
        return Commands::eject(raw);
    if (command == QLatin1String("watch"))
        return Commands::watch(args);
    return 1;
}
