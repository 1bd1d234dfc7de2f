// Facts about this machine that the beacon carries: a stable identifier (hashed before it leaves
// the machine) and the distribution's version. The parsers are pure; the readers fetch the bytes.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace Machine {

inline const QString unknownId = QStringLiteral("unknown-mac");

// /etc/machine-id, read once per process; "unknown-mac" when missing or not an identifier.
const QString &id();
QString readId(const QString &path);
// 32 hexadecimal digits (lower-cased), else "unknown-mac" ("uninitialized", empty, garbage).
QString parseId(QByteArrayView contents);

// VERSION_ID of /etc/os-release (else /usr/lib/os-release) as major.minor in decimal: "12" gives
// "12.0", "22.04" gives "22.4", "3.18.4" gives "3.18"; "0.0" when absent or not a number.
QString osVersion(const QString &etcPath = QStringLiteral("/etc/os-release"),
    const QString &libPath = QStringLiteral("/usr/lib/os-release"));
QString parseOsVersion(QByteArrayView osRelease);

} // namespace Machine
