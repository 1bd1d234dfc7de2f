// UDisks2's names on the bus: object paths of block devices and drives, and the escaping that
// turns a kernel name into the last path element (dm-0 → dm_2d0) and back.
#pragma once

#include <QString>
#include <optional>

namespace UDisksNames {

inline constexpr char service[] = "org.freedesktop.UDisks2";
inline constexpr char managerPath[] = "/org/freedesktop/UDisks2";
inline constexpr char blockPrefix[] = "/org/freedesktop/UDisks2/block_devices/";
inline constexpr char drivePrefix[] = "/org/freedesktop/UDisks2/drives/";

inline constexpr char blockInterface[] = "org.freedesktop.UDisks2.Block";
inline constexpr char filesystemInterface[] = "org.freedesktop.UDisks2.Filesystem";
inline constexpr char loopInterface[] = "org.freedesktop.UDisks2.Loop";
inline constexpr char driveInterface[] = "org.freedesktop.UDisks2.Drive";
inline constexpr char partitionInterface[] = "org.freedesktop.UDisks2.Partition";
inline constexpr char jobInterface[] = "org.freedesktop.UDisks2.Job";
inline constexpr char encryptedInterface[] = "org.freedesktop.UDisks2.Encrypted";

// Every byte outside [A-Za-z0-9] becomes "_" and two lower-case hex digits.
QString escape(const QString &name);
// The reverse; nothing for a malformed escape.
std::optional<QString> unescape(const QString &element);

QString blockObjectPath(const QString &bsdName);
// The kernel name of a block object path; nothing for any other path.
std::optional<QString> deviceNameOf(const QString &objectPath);
bool isDrivePath(const QString &objectPath);

} // namespace UDisksNames
