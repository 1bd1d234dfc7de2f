// Where the volume readers find the system: the real paths by default, fixture trees in tests.
#pragma once

#include <QString>

struct SystemRoots {
    QString mountInfo = QStringLiteral("/proc/self/mountinfo");
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    QString udev = QStringLiteral("/run/udev");
    QString fstab = QStringLiteral("/etc/fstab");
};
