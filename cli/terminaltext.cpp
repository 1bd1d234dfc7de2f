#include "terminaltext.h"

#include <QStringList>
#include <QTextStream>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f)                   // C0, DEL, C1
           || c == 0x061c || c == 0x200e || c == 0x200f           // marks: Arabic, left-to-right, right-to-left
           || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069); // embeddings, overrides, isolates
}

// The length of the valid UTF-8 sequence at the start of `rest` and its code point; 0 when the
// first byte starts none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or a sequence cut short).
qsizetype decode(QByteArrayView rest, char32_t &c)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(rest[i]); };
    const unsigned char lead = byte(0);
    qsizetype length = 0;
    char32_t min = 0;
    if (lead < 0x80)
        return c = lead, 1;
    if ((lead & 0xe0) == 0xc0)
        length = 2, min = 0x80, c = lead & 0x1f;
    else if ((lead & 0xf0) == 0xe0)
        length = 3, min = 0x800, c = lead & 0x0f;
    else if ((lead & 0xf8) == 0xf0)
        length = 4, min = 0x10000, c = lead & 0x07;
    else
        return 0;
    if (rest.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3f);
    }
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    return length;
}

QString hex(unsigned value, int digits)
{
    return QString::number(value, 16).rightJustified(digits, QLatin1Char('0'));
}

} // namespace

namespace TerminalText {

QString printableBytes(QByteArrayView utf8)
{
    QString text;
    text.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size();) {
        char32_t c = 0;
        const qsizetype length = decode(utf8.sliced(i), c);
        if (length == 0) {
            text += QLatin1String("\\x") + hex(static_cast<unsigned char>(utf8[i]), 2);
            ++i;
            continue;
        }
        if (c < 0x80 && isControl(c))
            text += QLatin1String("\\x") + hex(c, 2);
        else if (isControl(c))
            text += QLatin1String("\\u") + hex(c, 4);
        else
            text += QString::fromUtf8(utf8.sliced(i, length));
        i += length;
    }
    return text;
}

QString printable(const QString &text)
{
    return printableBytes(text.toUtf8());
}

void line(QTextStream &out, const QString &text)
{
    out << printable(text) << '\n';
}

void lines(QTextStream &out, const QString &text)
{
    QStringList all = text.split(QLatin1Char('\n'));
    if (all.last().isEmpty())
        all.removeLast();
    for (const QString &one : all)
        line(out, one);
}

} // namespace TerminalText
