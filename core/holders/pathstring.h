// Turning raw path bytes, as the kernel hands them out, into text without ever failing.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace HolderScanner {

// The bytes before the first zero byte (all of them when there is none), decoded as UTF-8 with
// invalid sequences replaced by U+FFFD.
QString pathString(QByteArrayView field);

// The text after the last "/", a trailing "/" ignored: "/usr/bin/sleep" gives "sleep".
QString lastPathComponent(const QString &path);

// A link's path without the " (deleted)" the kernel appends once the file was removed or replaced
// (a package upgrade replaces a running program's file): the path the file was opened at.
QString withoutDeletedMark(const QString &path);

} // namespace HolderScanner
