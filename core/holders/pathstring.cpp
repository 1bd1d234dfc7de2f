/*
 * Cuts and decodes path text purely by string search, without asking the file system.
 */
#include "pathstring.h"

namespace HolderScanner {

QString pathString(QByteArrayView field)
{
    const qsizetype zero = field.indexOf('\0');
    // QString::fromUtf8 substitutes U+FFFD for every invalid sequence and never fails.
    return QString::fromUtf8(zero < 0 ? field : field.first(zero));
}

QString lastPathComponent(const QString &path)
{
    QStringView rest(path);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // With no slash, lastIndexOf gives -1, so the slice starts at 0 and keeps everything; "/"
    // alone gives an empty string.
    return rest.sliced(rest.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

QString withoutDeletedMark(const QString &path)
{
    const QLatin1String mark(" (deleted)");
    return path.endsWith(mark) ? path.chopped(mark.size()) : path;
}

} // namespace HolderScanner
