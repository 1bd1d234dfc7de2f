// Looking paths up only where they lie on the machine's own file systems: a desktop entry or a
// link in an applications folder may point anywhere, and a lookup on a stick being ejected or on
// a share that stopped answering must never happen (it would hold the stick, or block for good).
#pragma once

#include "volumes/mountinfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class SystemPaths {
public:
    explicit SystemPaths(QList<MountEntry> mounts);

    // Lexically: the topmost mount holding `path` is a system mount (root, /usr, pseudo file
    // systems…) or a local disk file system at one of the classic system folders (/home, /var,
    // /opt, /srv and below), never a network share or FUSE. False without a mount table.
    bool isSystem(const QString &absolutePath) const;

    // The real path: symbolic links followed one component at a time (at most 40), each component
    // looked at only when it lies on a system file system. Nothing when one is missing or leaves.
    std::optional<QString> realPath(const QString &absolutePath) const;

    // The real path of a program as a desktop entry names it: absolute, or the first match in
    // `searchPath`'s folders that is an executable file.
    std::optional<QString> program(const QString &name, const QStringList &searchPath) const;

private:
    const MountEntry *mountOf(const QString &absolutePath) const;

    QList<MountEntry> m_mounts;
};
