// The application's self-check, reported by the beacon and nowhere else: the SHA-256 of the
// running executable against the digest the install step writes for it, in the program's own
// library folder ("<prefix>/lib/vornik/<executable>.sha256"; the build tree has the same layout).
#pragma once

#include "stats/beacon.h"

#include <QString>

namespace Integrity {

// The running program: the image behind /proc/self/exe, the digest where digestFileFor puts it.
CopyState check();
// Where the digest of the executable at this path lives: ../lib/vornik/<name>.sha256 from its
// folder, so that /usr/bin keeps only programs and the build tree (app/vornik) works alike.
QString digestFileFor(const QString &executable);
// genuine only when the digest file holds the executable's SHA-256 (64 hex digits, optionally
// followed by white space and a file name, as sha256sum writes it); anything else is modifiedApp.
CopyState check(const QString &executable, const QString &digestFile);

} // namespace Integrity
