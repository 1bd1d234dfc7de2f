#include "naturalcompare.h"

#include <QCollator>

namespace NaturalCompare {

int compare(const QString &a, const QString &b)
{
    // QCollator is not thread-safe to share; one per thread is cheap enough and keeps this pure.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace NaturalCompare
