// Text from outside (volume labels, mount points, file names on a stranger's stick, desktop
// entries, process names) on a terminal: every human-readable line goes through here, so no
// escape sequence, carriage return or bidi control in it can move the cursor, forge a line,
// write the clipboard or reorder what the user reads.
#pragma once

#include <QByteArrayView>
#include <QString>

class QTextStream;

namespace TerminalText {

// The text with every control shown as an escape: C0 controls and DEL as "\x1b", C1 controls
// and bidi controls as "\u202e", a byte that is not part of valid UTF-8 as "\xff". A backslash
// stays as it is, so text already made printable passes again unchanged.
QString printableBytes(QByteArrayView utf8);
QString printable(const QString &text);

// One line of output: its text made printable, then the line's end.
void line(QTextStream &out, const QString &text);

// Text of our own made of several lines (the usage): each line made printable.
void lines(QTextStream &out, const QString &text);

} // namespace TerminalText
