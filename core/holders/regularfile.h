// Reads a file from a stranger's reach (a desktop entry, a sandbox's .flatpak-info) without being
// led astray: only a regular file, never a FIFO that would block, and never more than asked for.
#pragma once

#include <QByteArray>

namespace RegularFile {

// At most `limit` bytes from an open descriptor, which it closes; nothing when the descriptor
// is not a regular file. Interrupted reads are resumed.
QByteArray readUpTo(int fd, qsizetype limit);

} // namespace RegularFile
