/*
 * Finds the desktop entry files on disk and keeps one index of them for the whole process.
 * fromEnvironment() works out the folders, locales and search path; read() walks the folders in
 * that order and notes a stamp for each one; build() feeds the result to DesktopIndex with a
 * resolver that remembers its answers. current() ties these together under a mutex: it compares
 * the sources and fresh stamps with the cached ones and builds again only when they differ.
 */
#include "desktopfolders.h"

#include "regularfile.h"

#include "volumes/systemroots.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopFolders {
namespace {

// Counted over all folders of one read(), not for each of them.
constexpr int maximumFiles = 20000;
// An applications folder itself is depth 0.
constexpr int maximumDepth = 8;

// In nanoseconds since the epoch, so two changes within one second can still differ. Whatever is
// not a folder gives -1, like a missing one.
qint64 modifiedOf(const std::optional<QString> &realPath)
{
    struct stat info {};
    if (!realPath || stat(QFile::encodeName(*realPath).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// At most one byte more than an entry may have, so an oversized file is known as such.
std::optional<QByteArray> readEntry(const QString &realPath)
{
    // Not blocking on a FIFO someone named *.desktop; never following a link swapped in since.
    const int fd = open(QFile::encodeName(realPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // One byte more than an entry may have, so an oversized file is known as such.
    const QByteArray bytes = RegularFile::readUpTo(fd, DesktopEntries::maximumSize + 1);
    // Exactly maximumSize + 1 bytes means there was more than allowed; the part read is thrown
    // away, not parsed as a truncated entry.
    if (bytes.isEmpty() || bytes.size() > DesktopEntries::maximumSize)
        return std::nullopt;
    return bytes;
}

QStringList namesIn(const QString &folder)
{
    // A folder that cannot be opened looks like an empty one.
    QStringList names;
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(entry->d_name));
    }
    closedir(dir);
    // Two files may map to one id ("a-b.desktop", "a/b.desktop"): the same one wins every time.
    std::sort(names.begin(), names.end());
    return names;
}

// What one read() carries through the recursion. The references belong to read() and its caller,
// so a Walk must not outlive that call. `visited` holds real paths and is shared by all the
// folders.
struct Walk {
    const SystemPaths &paths;
    const QStringList &locales;
    QList<DesktopIndex::File> &files;
    QList<Stamp> *stamps;
    QSet<QString> visited;
    int count = 0;
};

void walk(Walk &state, const QString &folder, const QString &prefix, int depth)
{
    // The stamp is taken before the folder is listed: a file added during the reading then makes a
    // later restamp() differ. Missing folders get one too, so that their creation is noticed.
    const auto real = state.paths.realPath(folder);
    if (state.stamps)
        state.stamps->append(Stamp{folder, modifiedOf(real)});
    if (!real || depth > maximumDepth || state.visited.contains(*real))
        return;
    // Ends loops made by symbolic links, and keeps a folder reachable by two ways under the first
    // id prefix only.
    state.visited.insert(*real);
    for (const QString &name : namesIn(*real)) {
        // A link is followed to its real file, but the id below comes from the name in this
        // folder, not from the link's target.
        const auto path = state.paths.realPath(*real + QLatin1Char('/') + name);
        struct stat info {};
        if (!path || stat(QFile::encodeName(*path).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            walk(state, *path, prefix + name + QLatin1Char('/'), depth + 1);
            continue;
        }
        const QString id = DesktopEntries::desktopId(prefix + name);
        if (id.isEmpty() || !S_ISREG(info.st_mode))
            continue;
        // Counts files tried, whether or not they parse. The count stays above the limit, so the
        // folders further up stop at their next entry file as well.
        if (++state.count > maximumFiles)
            return;
        // A file that cannot be read or parsed is not appended, so it does not hide the same id in
        // a later folder.
        if (const auto bytes = readEntry(*path)) {
            if (auto entry = DesktopEntries::parse(*bytes, state.locales))
                state.files.append(DesktopIndex::File{id, std::move(*entry)});
        }
    }
}

QStringList absoluteFolders(const QString &list)
{
    QStringList folders;
    // Empty parts are dropped, so "::" in PATH does not stand for the working directory. Cleaning
    // makes "/usr/share/" and "/usr/share" equal for the duplicate check in fromEnvironment().
    for (const QString &folder : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (folder.startsWith(QLatin1Char('/')))
            folders.append(QDir::cleanPath(folder));
    }
    return folders;
}

} // namespace

Sources fromEnvironment()
{
    const QString home = QDir::homePath();
    QStringList dataHome = absoluteFolders(qEnvironmentVariable("XDG_DATA_HOME"));
    // Also reached when the variable holds only a relative path, since that leaves the list empty.
    if (dataHome.isEmpty())
        dataHome = {home + QStringLiteral("/.local/share")};
    QStringList dataDirs = absoluteFolders(qEnvironmentVariable("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    Sources sources;
    // XDG_DATA_HOME names a single folder, so only the first part of a list split at colons is
    // used.
    const QStringList all = dataHome.mid(0, 1) + dataDirs
        + QStringList{home + QStringLiteral("/.local/share/flatpak/exports/share"),
                      QStringLiteral("/var/lib/flatpak/exports/share")};
    for (const QString &folder : all) {
        const QString applications = QDir::cleanPath(folder + QStringLiteral("/applications"));
        // A folder named twice keeps its earlier, more important place.
        if (!sources.folders.contains(applications))
            sources.folders.append(applications);
    }
    sources.locales = DesktopEntries::localeVariants(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                                                     qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
    // The default applies only when PATH is unset; an empty PATH gives an empty search path.
    sources.searchPath = absoluteFolders(qEnvironmentVariable("PATH", QStringLiteral("/usr/local/bin:/usr/bin:/bin")));
    return sources;
}

QList<DesktopIndex::File> read(const Sources &sources, const SystemPaths &paths, QList<Stamp> *stamps)
{
    QList<DesktopIndex::File> files;
    Walk state{paths, sources.locales, files, stamps, {}};
    for (const QString &folder : sources.folders)
        walk(state, folder, QString(), 0);
    return files;
}

QList<Stamp> restamp(const QList<Stamp> &stamps, const SystemPaths &paths)
{
    // Same paths in the same order, so the two lists can be compared with ==. Each path is
    // resolved again, which notices a link that now leads elsewhere.
    QList<Stamp> now;
    now.reserve(stamps.size());
    for (const Stamp &stamp : stamps)
        now.append(Stamp{stamp.path, modifiedOf(paths.realPath(stamp.path))});
    return now;
}

DesktopIndex build(const Sources &sources, const SystemPaths &paths, QList<Stamp> *stamps)
{
    const QList<DesktopIndex::File> files = read(sources, paths, stamps);
    QHash<QString, std::optional<QString>> resolved; // many entries name the same few programs
    // Failures are remembered too, as empty optionals. The lambda may capture locals by reference
    // because the constructor calls the resolver but does not keep it.
    return DesktopIndex(files, [&](const QString &program) {
        auto found = resolved.constFind(program);
        if (found == resolved.cend())
            found = resolved.insert(program, paths.program(program, sources.searchPath));
        return *found;
    });
}

std::shared_ptr<const DesktopIndex> current()
{
    // The one cache of the process: every scan asks, and rebuilding reads hundreds of files.
    struct Cache {
        QMutex mutex;
        Sources sources;
        QList<Stamp> stamps;
        std::shared_ptr<const DesktopIndex> index;
    };
    // Never destroyed: a scan left at its deadline may still ask while the program exits.
    static Cache &cache = *new Cache;

    // Read on every call and outside the lock, so a changed environment variable leads to a new
    // index.
    const Sources sources = fromEnvironment();
    const SystemPaths paths(MountInfo::read(SystemRoots().mountInfo));
    const QMutexLocker lock(&cache.mutex);
    // The cheap comparisons come first; the folders are looked at only when the sources are still
    // the same.
    if (cache.index && cache.sources == sources && restamp(cache.stamps, paths) == cache.stamps)
        return cache.index;
    QList<Stamp> stamps;
    // Replacing the pointer leaves the former index alive for scans that still hold it.
    cache.index = std::make_shared<const DesktopIndex>(build(sources, paths, &stamps));
    cache.sources = sources;
    cache.stamps = stamps;
    return cache.index;
}

} // namespace DesktopFolders
