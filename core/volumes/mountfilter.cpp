#include "mountfilter.h"

#include <algorithm>
#include <array>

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

// Plain arrays, not sets: nothing to destroy at exit, when a listing left at its deadline may
// still be reading them.
template<size_t N>
bool isOneOf(const QString &value, const std::array<QLatin1String, N> &names)
{
    return std::any_of(names.begin(), names.end(), [&](QLatin1String name) { return value == name; });
}

} // namespace

namespace MountFilter {

bool isSystemMount(const MountEntry &e)
{
    static constexpr std::array foreignTypes{
        QLatin1String("devfs"), QLatin1String("autofs"), QLatin1String("nullfs"),
        QLatin1String("lifs"), QLatin1String("bindfs")};
    static constexpr std::array systemTypes{
        QLatin1String("proc"), QLatin1String("sysfs"), QLatin1String("devtmpfs"), QLatin1String("devpts"),
        QLatin1String("tmpfs"), QLatin1String("cgroup"), QLatin1String("cgroup2"), QLatin1String("securityfs"),
        QLatin1String("debugfs"), QLatin1String("tracefs"), QLatin1String("configfs"), QLatin1String("fusectl"),
        QLatin1String("mqueue"), QLatin1String("hugetlbfs"), QLatin1String("pstore"), QLatin1String("bpf"),
        QLatin1String("binfmt_misc"), QLatin1String("efivarfs"), QLatin1String("overlay"), QLatin1String("nsfs"),
        QLatin1String("ramfs"), QLatin1String("rpc_pipefs"), QLatin1String("squashfs"), QLatin1String("fuse.gvfsd-fuse"),
        QLatin1String("fuse.portal"), QLatin1String("fuse.snapfuse"), QLatin1String("selinuxfs"), QLatin1String("nfsd"),
        // A virtual machine's view of its host's disks (WSL's drive letters among them): nothing
        // here to eject.
        QLatin1String("9p"), QLatin1String("virtiofs")};

    const QString &path = e.mountPoint;
    if (hasOption(e.userOptions, QLatin1String("x-gvfs-hide")))
        return true;
    if (path == QLatin1String("/") || path.startsWith(QLatin1String("/System/Volumes"))
        || path.startsWith(QLatin1String("/private/var/vm")) || isOneOf(e.fsType, foreignTypes))
        return true;
    if (isOneOf(e.fsType, systemTypes))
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
    static constexpr std::array network{
        QLatin1String("nfs"), QLatin1String("nfs4"), QLatin1String("cifs"), QLatin1String("smb3"),
        QLatin1String("smbfs"), QLatin1String("ceph"), QLatin1String("glusterfs"),
        QLatin1String("fuse.glusterfs"), QLatin1String("afs"), QLatin1String("fuse.sshfs"), QLatin1String("fuse.rclone"),
        QLatin1String("davfs"), QLatin1String("fuse.davfs2"), QLatin1String("fuse.s3fs"), QLatin1String("fuse.smbnetfs")};
    return isOneOf(fsType, network);
}

} // namespace MountFilter
