// Version ordering for appcast builds: dot-separated components compared numerically without
// overflow (digits by length, then by character), missing components counting as "0".
#include "updates/versions.h"

#include <QStringList>

namespace UpdateFeed {
namespace {

// A component of zeros alone becomes empty, so "0" and "00" compare as equal.
QStringView stripLeadingZeros(QStringView component)
{
    qsizetype i = 0;
    while (i < component.size() && component[i] == u'0')
        ++i;
    return component.mid(i);
}

int compareComponent(QStringView a, QStringView b)
{
    a = stripLeadingZeros(a);
    b = stripLeadingZeros(b);
    // Without leading zeros, more digits mean a larger number: "010" against "9" becomes "10"
    // against "9" and gives 1, with no conversion to an integer.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b, Qt::CaseSensitive);
    // The order is reduced to -1, 0 or 1 because newer() tests for exactly these values.
    return order == 0 ? 0 : (order < 0 ? -1 : 1);
}

} // namespace

int compare(QStringView a, QStringView b)
{
    const auto left = a.split(u'.', Qt::SkipEmptyParts);
    const auto right = b.split(u'.', Qt::SkipEmptyParts);
    const qsizetype n = std::max(left.size(), right.size());
    // "1.2" against "1.2.1" compares "0" with "1" in the third place and gives -1; against "1.2.0"
    // it gives 0.
    static constexpr QStringView zero = u"0";
    for (qsizetype i = 0; i < n; ++i) {
        const int order = compareComponent(i < left.size() ? left[i] : zero, i < right.size() ? right[i] : zero);
        if (order != 0)
            return order;
    }
    return 0;
}

std::optional<Item> newer(const QVector<Item> &items, QStringView current)
{
    std::optional<Item> best;
    for (const Item &item : items) {
        if (compare(item.build, current) != 1)
            continue;
        if (!best || compare(best->build, item.build) == -1)
            best = item;
    }
    return best;
}

} // namespace UpdateFeed
