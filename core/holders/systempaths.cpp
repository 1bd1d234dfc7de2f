/*
 * Resolves paths and program names while touching the disk only on mounts that count as the
 * machine's own. Every lookup goes through isSystem(), which compares text against the mount list
 * handed to the constructor and makes no system call. realPath() asks it before each lstat(), and
 * program() calls stat() only on what realPath() returned. The mount list is never refreshed here,
 * so an answer is only as current as that list.
 */
#include "systempaths.h"

#include "volumes/mountfilter.h"

#include <QDir>
#include <QFile>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isUnder(const QString &path, const QString &folder)
{
    // Equality is tested before the index, so path.at() always has a character to read. That
    // character must be a slash: "/home2" starts with "/home" but has "2" at index 5, so it is not
    // beneath it.
    return folder == QLatin1String("/") || path == folder
        || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

bool isLocalSystemFolder(const MountEntry &mount)
{
    if (MountFilter::isNetworkType(mount.fsType) || mount.fsType.startsWith(QLatin1String("fuse")))
        return false;
    for (const char *folder : {"/home", "/var", "/opt", "/srv"}) {
        if (isUnder(mount.mountPoint, QLatin1String(folder)))
            return true;
    }
    return false;
}

} // namespace

SystemPaths::SystemPaths(QList<MountEntry> mounts)
    : m_mounts(std::move(mounts))
{
}

const MountEntry *SystemPaths::mountOf(const QString &absolutePath) const
{
    const MountEntry *best = nullptr;
    // A later entry at the same mount point lies on top of an earlier one.
    for (const MountEntry &mount : m_mounts) {
        // The longest mount point wins; ">=" rather than ">" lets a later entry of equal length
        // replace the earlier one. The pointer leads into m_mounts and lives no longer than this
        // object.
        if (isUnder(absolutePath, mount.mountPoint) && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    }
    return best;
}

bool SystemPaths::isSystem(const QString &absolutePath) const
{
    if (!absolutePath.startsWith(QLatin1Char('/')))
        return false;
    const MountEntry *mount = mountOf(absolutePath);
    return mount && (MountFilter::isSystemMount(*mount) || isLocalSystemFolder(*mount));
}

// Rebuilds the path from the root, with `resolved` holding the link-free part and `pending` the
// components still to walk. With "/usr/bin/x" linking to "../lib/x", `resolved` stays "/usr/bin",
// ".." cuts it to "/usr", and the result is "/usr/lib/x".
std::optional<QString> SystemPaths::realPath(const QString &absolutePath) const
{
    if (!absolutePath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList pending = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved;
    char target[PATH_MAX];
    for (int links = 0; !pending.isEmpty();) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // An empty `resolved` stands for the root; the lower bound of 0 makes ".." at the root
            // stay there, where lastIndexOf() gives -1.
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf(QLatin1Char('/')), 0));
            continue;
        }
        const QString next = resolved + QLatin1Char('/') + part;
        struct stat info {};
        // The order matters: isSystem() must refuse the path before lstat() can touch a foreign or
        // unresponsive file system.
        if (!isSystem(next) || lstat(QFile::encodeName(next).constData(), &info) != 0)
            return std::nullopt;
        if (!S_ISLNK(info.st_mode)) {
            resolved = next;
            continue;
        }
        const ssize_t size = readlink(QFile::encodeName(next).constData(), target, sizeof target);
        // A completely filled buffer may hold a truncated target, so it counts as a failure. The
        // link counter is what ends a cycle of links.
        if (size <= 0 || size == sizeof target || ++links > 40)
            return std::nullopt;
        const QString link = QFile::decodeName(QByteArray(target, size));
        if (link.startsWith(QLatin1Char('/')))
            resolved.clear();
        // The target's components go before the rest of the path. A relative target continues from
        // the link's own folder, because `resolved` was not advanced to the link.
        pending = link.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

std::optional<QString> SystemPaths::program(const QString &name, const QStringList &searchPath) const
{
    if (name.isEmpty())
        return std::nullopt;
    QStringList candidates;
    if (name.contains(QLatin1Char('/'))) {
        candidates.append(name);
    } else {
        for (const QString &folder : searchPath) {
            // Relative search folders, including empty ones, are skipped, since realPath() accepts
            // absolute paths only.
            if (folder.startsWith(QLatin1Char('/')))
                candidates.append(folder + QLatin1Char('/') + name);
        }
    }
    for (const QString &candidate : std::as_const(candidates)) {
        const auto real = realPath(QDir::cleanPath(candidate));
        struct stat info {};
        // The path has no links left at this point. Requiring a regular file keeps out folders,
        // which usually carry the execute bit too.
        if (real && stat(QFile::encodeName(*real).constData(), &info) == 0 && S_ISREG(info.st_mode)
            && access(QFile::encodeName(*real).constData(), X_OK) == 0)
            return real;
    }
    return std::nullopt;
}
