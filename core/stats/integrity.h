// The application's self-check, reported by the beacon and nowhere else: the SHA-256 of the
// running executable against the digest the install step writes beside it ("<executable>.sha256").
#pragma once

#include "stats/beacon.h"

#include <QString>

namespace Integrity {

// The running program: the image behind /proc/self/exe, the digest beside its path.
CopyState check();
// genuine only when the digest file holds the executable's SHA-256 (64 hex digits, optionally
// followed by white space and a file name, as sha256sum writes it); anything else is modifiedApp.
CopyState check(const QString &executable, const QString &digestFile);

} // namespace Integrity
