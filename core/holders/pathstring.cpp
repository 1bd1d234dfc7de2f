#include "pathstring.h"

namespace HolderScanner {

QString pathString(QByteArrayView field)
{
    const qsizetype zero = field.indexOf('\0');
    // QString::fromUtf8 substitutes U+FFFD for every invalid sequence and never fails.
    return QString::fromUtf8(zero < 0 ? field : field.first(zero));
}

} // namespace HolderScanner
