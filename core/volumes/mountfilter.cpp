#include "mountfilter.h"

#include <QSet>

namespace {

bool isUnder(const QString &path, QLatin1String dir)
{
    return path == dir || (path.startsWith(dir) && path.at(dir.size()) == QLatin1Char('/'));
}

bool hasOption(const QString &options, QLatin1String option)
{
    for (QStringView o : QStringView(options).split(QLatin1Char(','))) {
        if (o == option)
            return true;
    }
    return false;
}

// A btrfs subvolume mount also has a root other than "/"; it is the user's volume, not a bind.
bool isBtrfsSubvolume(const MountEntry &entry)
{
    if (entry.fsType != QLatin1String("btrfs"))
        return false;
    for (QStringView o : QStringView(entry.superOptions).split(QLatin1Char(','))) {
        if (o.startsWith(QLatin1String("subvol=")))
            return o.mid(7) == entry.root;
    }
    return false;
}

} // namespace

namespace MountFilter {

bool isSystemMount(const MountEntry &e)
{
    static const QSet<QString> foreignTypes{
        QStringLiteral("devfs"), QStringLiteral("autofs"), QStringLiteral("nullfs"),
        QStringLiteral("lifs"), QStringLiteral("bindfs")};
    static const QSet<QString> systemTypes{
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devtmpfs"), QStringLiteral("devpts"),
        QStringLiteral("tmpfs"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("securityfs"),
        QStringLiteral("debugfs"), QStringLiteral("tracefs"), QStringLiteral("configfs"), QStringLiteral("fusectl"),
        QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"), QStringLiteral("pstore"), QStringLiteral("bpf"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("overlay"), QStringLiteral("nsfs"),
        QStringLiteral("ramfs"), QStringLiteral("rpc_pipefs"), QStringLiteral("squashfs"), QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.snapfuse"), QStringLiteral("selinuxfs"), QStringLiteral("nfsd"),
        // A virtual machine's view of its host's disks (WSL's drive letters among them): nothing
        // here to eject.
        QStringLiteral("9p"), QStringLiteral("virtiofs")};

    const QString &path = e.mountPoint;
    if (hasOption(e.userOptions, QLatin1String("x-gvfs-hide")))
        return true;
    if (path == QLatin1String("/") || path.startsWith(QLatin1String("/System/Volumes"))
        || path.startsWith(QLatin1String("/private/var/vm")) || foreignTypes.contains(e.fsType))
        return true;
    if (systemTypes.contains(e.fsType))
        return true;
    for (QLatin1String dir : {QLatin1String("/proc"), QLatin1String("/sys"), QLatin1String("/dev"),
                              QLatin1String("/boot"), QLatin1String("/snap"), QLatin1String("/usr")}) {
        if (isUnder(path, dir))
            return true;
    }
    if (isUnder(path, QLatin1String("/run")) && !isUnder(path, QLatin1String("/run/media")))
        return true;
    // A sub-tree of a local file system mounted elsewhere is a bind; a network share mounted from
    // one of its folders ("//server/share/photos") is the share itself.
    return e.root != QLatin1String("/") && !isBtrfsSubvolume(e) && !isNetworkType(e.fsType);
}

bool isNetworkType(const QString &fsType)
{
    static const QSet<QString> network{
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ceph"), QStringLiteral("glusterfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("afs"), QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.rclone"),
        QStringLiteral("davfs"), QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.s3fs"), QStringLiteral("fuse.smbnetfs")};
    return network.contains(fsType);
}

} // namespace MountFilter
