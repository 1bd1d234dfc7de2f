// The key-file syntax that desktop entries and Flatpak's .flatpak-info share: "[Group]" headers,
// "Key=Value" and "Key[locale]=Value" lines, "#" comments. Pure; the files come from strangers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>
#include <optional>

namespace KeyFile {

// The raw values of one group, keyed by the text before "=" (locale suffix included), spaces
// around both trimmed. Nothing when the group is absent. Lines that are neither a header, a
// comment nor "Key=Value" are skipped; the first value of a repeated key wins, and a repeated
// group adds only keys not seen yet, as a stranger's file must not override what came first.
std::optional<QHash<QByteArray, QByteArray>> group(QByteArrayView text, QByteArrayView name);

// A string value with its escapes (\s \n \t \r \\) undone; invalid UTF-8 becomes U+FFFD.
QString string(QByteArrayView value);

// A list value: items separated by ";" ("\;" keeps one), each unescaped, empty items dropped.
QStringList list(QByteArrayView value);

} // namespace KeyFile
