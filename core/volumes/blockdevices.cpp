/*
 * Describes block devices from sysfs, the device folder and udev's records, each looked up below a
 * root in m_roots. resolveSource() turns a /dev path into the kernel name that the other methods
 * take. describe() then walks to the whole disk with physicalWholeDisk(), lets protocolOf() and
 * modelOf() read that disk, and derives its flags largely from the protocol text, so a changed
 * protocol string must change there too. What cannot be read becomes an empty or absent value.
 */
#include "blockdevices.h"

#include "udevdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Nothing means the file could not be opened; an empty string means it opened but gave no text.
// Trimming removes the newline that ends sysfs values, without which comparisons with "1" or "SD"
// would fail.
std::optional<QString> readAttribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(4096)).trimmed();
}

bool isTrue(const QHash<QString, QString> &udev, const QString &key)
{
    return udev.value(key) == QLatin1String("1");
}

// Matches a device's address such as "0000:3a:00.0", but not the root folder "pci0000:00".
bool isPciAddress(QStringView component)
{
    // Never destroyed: a thread left at its deadline may still use it while the program exits.
    static const QRegularExpression &pci = *new QRegularExpression(QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]$"));
    return pci.match(component).hasMatch();
}

// A user's runtime folder, "/run/user/1000/…": the user's own shares (gvfs) and the document
// portal's files live there, never a system image.
bool isInUserRuntimeFolder(const QString &backing)
{
    const QLatin1String prefix("/run/user/");
    if (!backing.startsWith(prefix))
        return false;
    // In "/run/user/1000/gvfs/a.iso" the prefix is 10 characters long and the next slash is at 14,
    // so the 4 characters between them, "1000", must be a number. A path that ends at the number
    // has no slash and is refused.
    const qsizetype slash = backing.indexOf(QLatin1Char('/'), prefix.size());
    bool isNumber = false;
    (void)QStringView(backing).sliced(prefix.size(), (slash < 0 ? backing.size() : slash) - prefix.size()).toUInt(&isNumber);
    return isNumber && slash > 0;
}

// Paths a system image is mounted from (snaps, live media, system extensions): not the user's
// own disk images. Under /run only /run/media (where UDisks2 mounts sticks on Fedora, Arch and
// openSUSE) and the users' runtime folders hold the users' files.
bool isSystemImagePath(const QString &backing)
{
    // The exceptions must come first, because the "/run/" prefix below would claim both of them.
    if (backing.startsWith(QLatin1String("/run/media/")) || isInUserRuntimeFolder(backing))
        return false;
    for (const char *prefix : {"/snap/", "/var/lib/snapd/", "/run/", "/usr/", "/lib/", "/var/lib/flatpak/"}) {
        if (backing.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

QString BlockDevices::blockDir(const QString &name) const
{
    return m_roots.sys + QStringLiteral("/class/block/") + name;
}

QString BlockDevices::resolvedDevicePath(const QString &name) const
{
    return QFileInfo(blockDir(name)).canonicalFilePath();
}

std::optional<QString> BlockDevices::resolveSource(const QString &source) const
{
    // Sources such as "tmpfs" or "host:/share" are no device nodes. A path with "/../" could lead
    // out of the device root.
    if (!source.startsWith(QLatin1String("/dev/")) || source.contains(QLatin1String("/../")))
        return std::nullopt;
    // Dropping 4 characters keeps the slash: "/dev/sdb1" adds "/sdb1" to the root.
    const QString node = m_roots.dev + source.mid(4);
    // Follows links, so a /dev/mapper name that points to ../dm-0 ends as "dm-0". The path is
    // empty when the node does not exist.
    const QString resolved = QFileInfo(node).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    const QString name = QFileInfo(resolved).fileName();
    if (QFileInfo::exists(blockDir(name)))
        return name;
    // A device node whose name sysfs does not use (a non-symlink /dev/mapper node): go by number.
    struct stat st {};
    // st_rdev identifies the device itself and is used for block devices alone, since the lookup
    // below goes through dev/block.
    if (stat(QFile::encodeName(resolved).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    const QString byNumber = QFileInfo(m_roots.sys + QStringLiteral("/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)))
                                 .canonicalFilePath();
    if (byNumber.isEmpty())
        return std::nullopt;
    return QFileInfo(byNumber).fileName();
}

QStringList BlockDevices::partitionsOf(const QString &disk) const
{
    const QDir diskDir(blockDir(disk));
    QStringList partitions;
    for (const QString &entry : diskDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // The disk's folder also holds entries such as "queue" and "holders"; the "partition"
        // attribute tells partitions apart. Sorting is by name, so "sda10" comes before "sda2".
        if (QFileInfo::exists(diskDir.filePath(entry + QStringLiteral("/partition"))))
            partitions << entry;
    }
    return partitions;
}

// Climbs from partition to disk and from a stacked device to what it lies on. For dm-0 on sdb1:
// dm-0 is noted as whole, its slave sdb1 is a partition, its parent sdb is noted instead, and sdb
// has no slaves, so the result is "sdb".
std::optional<QString> BlockDevices::physicalWholeDisk(const QString &start) const
{
    QString name = start;
    // Holds the last device seen that is not a partition, so a walk that breaks off lower down
    // still returns the layer above. It stays empty when the starting name does not exist.
    std::optional<QString> whole;
    // At most 40 steps, so a cycle in a broken tree cannot hang the listing.
    for (int step = 0; step < 40; ++step) {
        const QString dir = blockDir(name);
        if (!QFileInfo::exists(dir))
            break;
        if (QFileInfo::exists(dir + QStringLiteral("/partition"))) {
            // Sysfs nests a partition in its disk's folder: ".../block/sdb/sdb1" has the parent
            // ".../block/sdb", which gives "sdb".
            const QString parent = QFileInfo(QFileInfo(resolvedDevicePath(name)).path()).fileName();
            if (parent.isEmpty() || !QFileInfo::exists(blockDir(parent)))
                break;
            name = parent;
            continue;
        }
        whole = name;
        const QStringList slaves = QDir(dir + QStringLiteral("/slaves")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        if (slaves.isEmpty())
            break;
        // A device built on several disks is represented by the first slave in name order.
        name = slaves.first();
    }
    return whole;
}

QHash<QString, QString> BlockDevices::udevProperties(const QString &name) const
{
    const auto number = readAttribute(blockDir(name) + QStringLiteral("/dev"));
    if (!number || !number->contains(QLatin1Char(':')))
        return {};
    // Udev files block devices under "b" and the number, so "8:17" is read from "data/b8:17".
    QFile record(m_roots.udev + QStringLiteral("/data/b") + *number);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return UdevData::parseProperties(record.readAll());
}

bool BlockDevices::isUserDiskImage(const QString &loop) const
{
    const auto backing = readAttribute(blockDir(loop) + QStringLiteral("/loop/backing_file"));
    // A loop device without a readable backing file does not count as the user's image and is
    // reported as "Loop", which describe() does not treat as an external bus.
    return backing && !backing->isEmpty() && !isSystemImagePath(*backing);
}

QString BlockDevices::protocolOf(const QString &disk, const QHash<QString, QString> &udev) const
{
    if (disk.startsWith(QLatin1String("loop")))
        return isUserDiskImage(disk) ? QStringLiteral("Disk Image") : QStringLiteral("Loop");

    QString path = resolvedDevicePath(disk);
    // NVMe multipath hangs the disk under a virtual subsystem: follow one of its controllers.
    if (path.contains(QLatin1String("/nvme-subsystem/"))) {
        const QDir subsystem(QFileInfo(path).path());
        for (const QString &entry : subsystem.entryList({QStringLiteral("nvme*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString controller = subsystem.absoluteFilePath(entry);
            if (!controller.contains(QLatin1String("/nvme-subsys"))) continue;
            const QString real = QFileInfo(controller).canonicalFilePath();
            // The disk's own folder matches "nvme*" too but resolves back into the virtual
            // subsystem; a controller's link leads to its real bus path, which the tests below
            // need. If none does, the path stays virtual.
            if (!real.isEmpty() && !real.contains(QLatin1String("/nvme-subsystem/"))) {
                path = real;
                break;
            }
        }
    }
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    // mmc first: a card in a Realtek USB reader has usb in its path and is still an SD card.
    if (components.contains(QLatin1String("mmc_host")) || disk.startsWith(QLatin1String("mmcblk"))) {
        const auto type = readAttribute(blockDir(disk) + QStringLiteral("/device/type"));
        if (type == QLatin1String("SD"))
            return QStringLiteral("Secure Digital");
        // Any type other than "SD" ends here, including one that could not be read.
        return QStringLiteral("eMMC");
    }
    for (const QString &c : components) {
        // The digit limits this to bus folders such as "usb1".
        if (c.startsWith(QLatin1String("usb")) && c.size() > 3 && c.at(3).isDigit())
            return QStringLiteral("USB");
    }
    if (components.contains(QLatin1String("thunderbolt")))
        return QStringLiteral("Thunderbolt");
    if (components.contains(QLatin1String("firewire")) || components.contains(QLatin1String("ieee1394")))
        return QStringLiteral("FireWire");
    // A Thunderbolt PCIe tunnel shows only as a PCI bridge that the kernel marks removable.
    QString ancestor;
    // The path is rebuilt piece by piece so that each PCI device on the way can be asked. This
    // must follow the USB test, since a USB disk behind such a bridge has the same PCI addresses
    // in its path. The attribute here holds a word, unlike the disk's own "removable", which
    // describe() compares with "1".
    for (const QString &c : components) {
        ancestor += QLatin1Char('/') + c;
        if (isPciAddress(c) && readAttribute(ancestor + QStringLiteral("/removable")) == QLatin1String("removable"))
            return QStringLiteral("PCI-Express");
    }
    if (std::any_of(components.begin(), components.end(), [](const QString &c) { return c.startsWith(QLatin1String("virtio")); }))
        return QStringLiteral("Virtio");
    // The name is tested after the bus, so an NVMe disk behind a removable bridge has already been
    // reported as "PCI-Express" and counts as external.
    if (disk.startsWith(QLatin1String("nvme")))
        return QStringLiteral("NVMe");
    const QString bus = udev.value(QStringLiteral("ID_BUS"));
    return bus.isEmpty() ? QStringLiteral("Internal") : bus.toUpper();
}

std::optional<QString> BlockDevices::modelOf(const QString &disk, const QHash<QString, QString> &udev) const
{
    auto fromUdev = [&](const char *key) {
        // The encoded form is preferred because the plain one has underscores for spaces, and
        // turning them back also alters a genuine underscore: "A_B" becomes "A B".
        const QString encoded = udev.value(QLatin1String(key) + QStringLiteral("_ENC"));
        if (!encoded.isEmpty())
            return UdevData::decodeHexEscapes(encoded).trimmed();
        return udev.value(QLatin1String(key)).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    };
    // A disk image has no model; the file it comes from is what the user knows it by.
    if (disk.startsWith(QLatin1String("loop"))) {
        const QString backing = readAttribute(blockDir(disk) + QStringLiteral("/loop/backing_file")).value_or(QString());
        const QString file = QFileInfo(backing).fileName();
        return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    }
    QString model = fromUdev("ID_MODEL");
    if (model.isEmpty())
        model = fromUdev("ID_VENDOR");
    // Sysfs is asked only when udev gave neither model nor vendor. The check at the top of the
    // loop covers that first case and stops at the first attribute with text.
    for (const char *attribute : {"/device/model", "/device/vendor", "/device/name"}) {
        if (!model.isEmpty())
            break;
        model = readAttribute(blockDir(disk) + QLatin1String(attribute)).value_or(QString());
    }
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

std::optional<DiskDescription> BlockDevices::describe(const QString &name) const
{
    const auto disk = physicalWholeDisk(name);
    if (!disk)
        return std::nullopt;
    const QHash<QString, QString> diskUdev = udevProperties(*disk);
    // Udev keeps a separate record for a partition; for a whole disk the one already read is
    // reused.
    const QHash<QString, QString> ownUdev = name == *disk ? diskUdev : udevProperties(name);

    DiskDescription d;
    d.protocol = protocolOf(*disk, diskUdev);
    d.removable = readAttribute(blockDir(*disk) + QStringLiteral("/removable")) == QLatin1String("1");
    const bool usb = d.protocol == QLatin1String("USB");
    const bool sd = d.protocol == QLatin1String("Secure Digital");
    const bool externalBus = usb || sd || d.protocol == QLatin1String("Thunderbolt")
        || d.protocol == QLatin1String("PCI-Express") || d.protocol == QLatin1String("FireWire")
        || d.protocol == QLatin1String("Disk Image");
    // An SD card is external and ejectable even if its disk reports "removable" as 0. A
    // Thunderbolt disk or a disk image is external too, but ejectable only when that attribute is
    // 1.
    d.external = externalBus || d.removable;
    d.ejectable = d.removable || usb || sd;
    d.model = modelOf(*disk, diskUdev);
    for (auto it = diskUdev.cbegin(); it != diskUdev.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("ID_DRIVE_FLASH_")) && it.value() == QLatin1String("1"))
            d.flashCardReader = true;
    }
    // A flag on either record is enough: one on the disk covers its partitions, while one on a
    // partition affects that partition alone.
    d.system = isTrue(diskUdev, QStringLiteral("UDISKS_SYSTEM")) || isTrue(ownUdev, QStringLiteral("UDISKS_SYSTEM"));
    d.hidden = isTrue(diskUdev, QStringLiteral("UDISKS_IGNORE")) || isTrue(ownUdev, QStringLiteral("UDISKS_IGNORE"));
    return d;
}

std::optional<QString> BlockDevices::label(const QString &name) const
{
    const QDir byLabel(m_roots.dev + QStringLiteral("/disk/by-label"));
    // QDir::System is needed because the links point to device nodes, which Qt leaves out of a
    // listing without it.
    for (const QFileInfo &link : byLabel.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (QFileInfo(link.canonicalFilePath()).fileName() == name) {
            // Udev escapes characters in link names, so a blank appears as "\x20" and must be
            // decoded before display.
            const QString label = UdevData::decodeHexEscapes(link.fileName());
            if (!label.isEmpty())
                return label;
        }
    }
    return std::nullopt;
}
