// The usage text, and what a command used wrongly prints.
#include "commands.h"
#include "terminaltext.h"

#include <QTextStream>

namespace Commands {

// The exit statuses named here (2, 3 and 130) are promises to scripts, so a change to one in a
// command needs the same change in this text.
QString usage()
{
    // The adjacent literals join into one string at compile time, so each row needs its own
    // newline; without it two rows would run together.
    return QStringLiteral("Usage: vornikctl <command> [options]\n\n"
                          "Commands:\n"
                          "  list [--json | --mount-points | --drive-names]\n"
                          "                  the external drives and their volumes; or only their\n"
                          "                  mount points or drive names, one per line\n"
                          "  holders PATH [--json] [--all]\n"
                          "                  who holds a volume (its mount point) or a file or folder;\n"
                          "                  exit status 2 when someone does\n"
                          "  unmount MOUNTPOINT [--force] [--json]\n"
                          "                  unmount one external volume\n"
                          "  eject DRIVE [--force] [--json]\n"
                          "                  unmount every volume of a drive (sdb, /dev/sdb or a mount\n"
                          "                  point) and eject it; exit status 2 busy, 3 not responding\n"
                          "                  Unwritten data is written out first, with its progress, for\n"
                          "                  as long as the drive keeps writing; Ctrl+C then stops and\n"
                          "                  leaves it mounted (exit status 130)\n"
                          "  watch           print each unmount or eject another program requests\n"
                          "\n"
                          "vornikctl --help (or -h) prints this text, vornikctl --version the version.\n");
}

// Writes only to stderr, which keeps stdout free for a caller that pipes a command's output. It
// neither exits nor returns a status, so ending the command with a failure is left to the caller.
void misuse(const QString &message)
{
    QTextStream err(stderr);
    TerminalText::line(err, message);
    TerminalText::line(err, {});
    // The usage text holds many newlines, hence lines() here and not line().
    TerminalText::lines(err, usage());
}

} // namespace Commands
