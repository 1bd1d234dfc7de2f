// Reading the installed desktop entries from the XDG applications folders, and the one index of
// them that scans share while the folders stay unchanged.
#pragma once

#include "desktopentries.h"
#include "systempaths.h"

#include <QStringList>
#include <memory>

namespace DesktopFolders {

struct Sources {
    QStringList folders;    // applications folders, most important first
    QStringList locales;    // for Name[…], see DesktopEntries::localeVariants
    QStringList searchPath; // PATH, for programs named without a folder

    bool operator==(const Sources &) const = default;
};

// From the environment: $XDG_DATA_HOME (default ~/.local/share), each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), then Flatpak's exports (the user's, the system's) where
// XDG_DATA_DIRS lacks them; each with "/applications". Relative folders are ignored, as XDG says.
Sources fromEnvironment();

// A folder's modification time when it was read (-1: missing), to notice a change cheaply.
struct Stamp {
    QString path;
    qint64 modified = -1;

    bool operator==(const Stamp &) const = default;
};

// Every entry below the folders, in priority order, subfolders included ("kde/konsole.desktop"
// is "kde-konsole.desktop"). Only what lies on the system's own file systems is looked at; files
// over DesktopEntries::maximumSize, unreadable or malformed ones are skipped; at most 20000 files
// and 8 levels of folders. `stamps` receives every folder looked at.
QList<DesktopIndex::File> read(const Sources &sources, const SystemPaths &paths, QList<Stamp> *stamps);

// The stamps of the same folders now.
QList<Stamp> restamp(const QList<Stamp> &stamps, const SystemPaths &paths);

// An index built from `sources`, programs resolved through `paths`.
DesktopIndex build(const Sources &sources, const SystemPaths &paths, QList<Stamp> *stamps = nullptr);

// The index for this process's environment, rebuilt only when the sources or a folder's
// modification time changed. Shared by concurrent scans; blocks while one rebuilds it.
std::shared_ptr<const DesktopIndex> current();

} // namespace DesktopFolders
