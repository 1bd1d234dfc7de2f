#include "naturalcompare.h"

#include <QCollator>
#include <array>
#include <string_view>

namespace {

// Qt compares code points for the C locale and ignores numeric mode there; a shell without LANG
// should still sort names the way a person does.
QLocale collationLocale()
{
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QLocale(QLocale::English) : system;
}

// Opening a collator loads ICU's collation data, about 2 MB that a tray icon would keep all day.
// Names in printable ASCII, in a language whose collation leaves ASCII as the root collation has
// it, are compared here instead, exactly as the collator would (the tests compare the two):
// primary strength, case ignored, digits as one class whose runs compare by value, leading zeros
// ignored. This is the root collation's primary order of those characters.
constexpr std::string_view rootOrder = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0abcdefghijklmnopqrstuvwxyz";

constexpr std::array<int, 128> ranks = [] {
    std::array<int, 128> r{};
    for (size_t i = 0; i < rootOrder.size(); ++i)
        r[size_t(rootOrder[i])] = int(i) + 1;
    for (char c = '1'; c <= '9'; ++c)
        r[size_t(c)] = r['0'];
    for (char c = 'A'; c <= 'Z'; ++c)
        r[size_t(c)] = r[size_t(c - 'A' + 'a')];
    return r;
}();

// The collator splits longer runs of digits; such names go to it.
constexpr qsizetype longestNumber = 254;

bool rootOrderApplies()
{
    static const bool applies = [] {
        switch (collationLocale().language()) {
        case QLocale::English:
        case QLocale::German:
        case QLocale::French:
        case QLocale::Spanish:
        case QLocale::Italian:
        case QLocale::Portuguese:
        case QLocale::Dutch: return true;
        default: return false;
        }
    }();
    return applies;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The end of the run of digits at `i`, or -1 when it is too long to compare here.
qsizetype numberEnd(QStringView s, qsizetype i)
{
    const qsizetype start = i;
    while (i < s.size() && isDigit(s[i].unicode()))
        ++i;
    return i - start > longestNumber ? -1 : i;
}

} // namespace

namespace NaturalCompare {

std::optional<int> inRootOrder(QStringView a, QStringView b)
{
    for (QChar c : a)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    for (QChar c : b)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t ca = a[i].unicode(), cb = b[j].unicode();
        if (isDigit(ca) && isDigit(cb)) {
            const qsizetype endA = numberEnd(a, i), endB = numberEnd(b, j);
            if (endA < 0 || endB < 0)
                return std::nullopt;
            // Leading zeros do not count; a run of zeros keeps one, the value 0.
            while (i < endA - 1 && a[i] == u'0')
                ++i;
            while (j < endB - 1 && b[j] == u'0')
                ++j;
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j)
                if (a[i] != b[j])
                    return a[i] < b[j] ? -1 : 1;
            continue;
        }
        if (ranks[ca] != ranks[cb])
            return ranks[ca] < ranks[cb] ? -1 : 1;
        ++i;
        ++j;
    }
    return int(i < a.size()) - int(j < b.size());
}

int compare(const QString &a, const QString &b)
{
    if (rootOrderApplies()) {
        if (const auto result = inRootOrder(a, b))
            return *result;
    }
    // QCollator is not thread-safe to share; one per thread is cheap enough and keeps this pure.
    thread_local QCollator collator = [] {
        QCollator c(collationLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace NaturalCompare
