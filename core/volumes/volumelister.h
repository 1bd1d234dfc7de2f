// Turns the mount table into the volumes the user may eject: drops system and internal file
// systems, classifies the rest, finds each one's whole disk and probes it under a deadline.
#pragma once

#include "systemroots.h"
#include "volume.h"

#include <QList>
#include <QSet>
#include <optional>

namespace VolumeLister {

inline constexpr double localProbeDeadline = 2.0;
inline constexpr double networkProbeDeadline = 3.0;

// In mount-table order. Blocks for up to about one probe deadline when volumes hang: the probes
// run side by side, each under its own deadline. Call it off the main thread.
QList<Volume> list(const SystemRoots &roots = {});
// Every mount point, unfiltered; empty when the table cannot be read.
QSet<QString> mountedPaths(const SystemRoots &roots = {});
// Whether something is mounted at exactly these bytes, the kernel's name of the mount point.
bool isMountPoint(const QByteArray &path, const SystemRoots &roots = {});
std::optional<QString> physicalWholeDisk(const QString &bsdName, const SystemRoots &roots = {});

} // namespace VolumeLister
