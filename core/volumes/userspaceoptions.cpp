/*
 * Adds to the mount entries the options that only user space records, in two independent passes
 * over libmount tables. Each pass collects a table's non-empty user options in a hash and then
 * looks up every entry there. The mount table goes first, keyed by mount point and device, then
 * fstab, keyed by mount point alone. Both passes append to the same comma-separated string, so
 * options from fstab follow those from the utab.
 */
#include "userspaceoptions.h"

#include <QFile>
#include <QHash>
#include <libmount/libmount.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

struct TableFree {
    void operator()(libmnt_table *table) const { mnt_unref_table(table); }
};
struct IterFree {
    void operator()(libmnt_iter *iter) const { mnt_free_iter(iter); }
};
using Table = std::unique_ptr<libmnt_table, TableFree>;

bool isEmptyOrMissing(const QByteArray &path)
{
    struct stat st {};
    return stat(path.constData(), &st) != 0 || st.st_size == 0;
}

// Serves only the check for content in annotate(). libmount chooses its own utab when parsing, so
// the two rules must agree, or recorded options would be passed over.
QByteArray utabPath()
{
    const QByteArray overridden = qgetenv("LIBMOUNT_UTAB");
    return overridden.isEmpty() ? QByteArrayLiteral("/run/mount/utab") : overridden;
}

// Calls `visit(fs)` for every entry of a parsed table.
template<typename Visit>
void forEach(libmnt_table *table, Visit visit)
{
    const std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter)
        return;
    libmnt_fs *fs = nullptr;
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0)
        visit(fs);
}

// Keeps what is there and does not look for duplicates: "x-a" followed by "x-a,x-b" gives
// "x-a,x-a,x-b". Null or empty input adds no stray comma.
void append(QString &options, const char *more)
{
    if (!more || !*more)
        return;
    if (!options.isEmpty())
        options += QLatin1Char(',');
    options += QString::fromUtf8(more);
}

// A malformed line is skipped, never the whole file.
int skipBadLine(libmnt_table *, const char *, int)
{
    // A positive value makes libmount ignore the line and go on; a negative one would abort the
    // parse.
    return 1;
}

} // namespace

namespace UserspaceOptions {

void annotate(QList<MountEntry> &entries, const SystemRoots &roots)
{
    // The utab only matters when something is recorded in it; parsing the mount table a second
    // time for nothing is avoided.
    if (!isEmptyOrMissing(utabPath())) {
        const Table table(mnt_new_table());
        if (table)
            mnt_table_set_parser_errcb(table.get(), skipBadLine);
        if (table && mnt_table_parse_mtab(table.get(), QFile::encodeName(roots.mountInfo).constData()) == 0) {
            // Mounts can be stacked on one mount point, so the device is needed to tell their
            // options apart.
            QHash<QPair<QByteArray, dev_t>, QByteArray> recorded;
            forEach(table.get(), [&](libmnt_fs *fs) {
                const char *target = mnt_fs_get_target(fs);
                const char *user = mnt_fs_get_user_options(fs);
                if (target && user && *user)
                    recorded.insert({QByteArray(target), mnt_fs_get_devno(fs)}, QByteArray(user));
            });
            for (MountEntry &entry : entries) {
                const auto found = recorded.constFind({entry.mountPointBytes, makedev(entry.major, entry.minor)});
                if (found != recorded.cend())
                    append(entry.userOptions, found->constData());
            }
        }
    }
    const QByteArray fstab = QFile::encodeName(roots.fstab);
    if (isEmptyOrMissing(fstab))
        return;
    const Table table(mnt_new_table());
    if (!table)
        return;
    mnt_table_set_parser_errcb(table.get(), skipBadLine);
    if (mnt_table_parse_fstab(table.get(), fstab.constData()) != 0)
        return;
    // No device in this key: fstab may name its source by label or UUID. A later line for the same
    // mount point replaces an earlier one.
    QHash<QByteArray, QByteArray> byMountPoint;
    forEach(table.get(), [&](libmnt_fs *fs) {
        const char *target = mnt_fs_get_target(fs);
        const char *user = mnt_fs_get_user_options(fs);
        if (target && user && *user)
            byMountPoint.insert(QByteArray(target), QByteArray(user));
    });
    if (byMountPoint.isEmpty())
        return;
    for (MountEntry &entry : entries) {
        const auto found = byMountPoint.constFind(entry.mountPointBytes);
        if (found != byMountPoint.cend())
            append(entry.userOptions, found->constData());
    }
}

} // namespace UserspaceOptions
