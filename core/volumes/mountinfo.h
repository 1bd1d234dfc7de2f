// Parser of /proc/self/mountinfo. Pure: bytes in, entries out; a malformed line is skipped,
// never the whole table.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

struct MountEntry {
    quint32 major = 0;        // device of the files on this mount (anonymous 0:N for btrfs, NFS, FUSE)
    quint32 minor = 0;
    QString root;             // "/" unless a sub-tree is bind-mounted
    QString mountPoint;       // decoded
    QByteArray mountPointBytes; // decoded, raw: the path to hand to system calls even when not UTF-8
    QString mountOptions;
    QString fsType;
    QString source;           // decoded
    QString superOptions;     // may contain raw spaces (cifs unc=\\host\a b)
    QString userOptions;      // "x-*" options from utab and fstab, never in mountinfo (UserspaceOptions)
};

namespace MountInfo {

QList<MountEntry> parse(QByteArrayView table);

// Decodes the kernel's octal escapes: \040 space, \011 tab, \012 newline, \134 backslash.
QByteArray decodeEscapes(QByteArrayView field);

// Reads and parses a mountinfo file; an unreadable file gives an empty table.
QList<MountEntry> read(const QString &path);

// The mount on top at exactly this mount point (the last one listed there): the one whose files a
// path there shows, and the one an unmount releases. Null when nothing is mounted there. By the
// kernel's bytes: two names that are not UTF-8 ("a\xff", "a\xfe") decode to the same text.
const MountEntry *topmostAt(const QList<MountEntry> &mounts, const QByteArray &mountPointBytes);

// Whether `path` is `mountPoint` or lies beneath it, by bytes: "/mnt/a" holds "/mnt/a/b", not
// "/mnt/ab".
bool isAtOrBeneath(QByteArrayView path, QByteArrayView mountPoint);

// The mount a path lies on, by the table alone (nothing is asked of the file system): the deepest
// mount point at or above it, the last listed where several share one. Null for a relative path.
const MountEntry *containing(const QList<MountEntry> &mounts, const QByteArray &path);

} // namespace MountInfo
