#include "naturalcompare.h"

#include <QCollator>

namespace NaturalCompare {

int compare(const QString &a, const QString &b)
{
    // QCollator is not thread-safe to share; one per thread is cheap enough and keeps this pure.
    thread_local QCollator collator = [] {
        // Qt compares code points for the C locale and ignores numeric mode there; a shell
        // without LANG should still sort names the way a person does.
        const QLocale system = QLocale::system();
        QCollator c(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace NaturalCompare
