#include "dissenter.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// Tried in this order; the first pattern that yields a positive number wins.
const std::array<QRegularExpression, 2> &pidPatterns()
{
    static const std::array<QRegularExpression, 2> patterns{
        // "pid" as a word of its own: "Rapid 7" names no process.
        QRegularExpression(QStringLiteral("\\b[Pp][Ii][Dd][ =:]*(\\d+)")),
        // The number on its own or after a name and a space: "lsof(8)" is a manual page's section.
        QRegularExpression(QStringLiteral("(?<!\\S)\\((\\d+)\\)")),
    };
    return patterns;
}

// A device, path or label is the subject of the message, never the holder: blanked out before
// any pattern looks for a pid. Quoted ("'/run/media/ada/Backup (2022)'"), or unquoted as umount
// writes it ("umount: /run/media/ada/Backup (2022): target is busy."), where a path runs from
// its "/" to the ": " after it or the end of its line.
QString withoutSubjects(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("'[^']*'|\"[^\"]*\"|\u2018[^\u2019]*\u2019|\u201C[^\u201D]*\u201D"));
    static const QRegularExpression path(QStringLiteral("(?<!\\S)/.*?(?=:(?:\\s|$)|$)"),
                                         QRegularExpression::MultilineOption);
    QString plain = text;
    plain.replace(quoted, QStringLiteral(" "));
    plain.replace(path, QStringLiteral(" "));
    return plain;
}

std::optional<qint32> positiveNumberIn(const QString &matched)
{
    QString digits;
    for (const QChar c : matched) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    bool parsed = false;
    const qint32 number = digits.toInt(&parsed, 10);
    if (!parsed || number <= 0)
        return std::nullopt;
    return number;
}

} // namespace

namespace Dissent {

bool isBusy(qint32 status)
{
    return std::find(busyCodes.begin(), busyCodes.end(), status) != busyCodes.end();
}

std::optional<qint32> pidIn(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString plain = withoutSubjects(*text);
    for (const QRegularExpression &pattern : pidPatterns()) {
        const QRegularExpressionMatch match = pattern.match(plain);
        if (!match.hasMatch())
            continue;
        if (const auto pid = positiveNumberIn(match.captured(0)))
            return pid;
    }
    return std::nullopt;
}

UnmountOutcome outcome(const std::optional<Dissenter> &dissenter)
{
    if (!dissenter)
        return UnmountOutcome::ok();
    if (isBusy(dissenter->status))
        return UnmountOutcome::busy(pidIn(dissenter->text));
    if (dissenter->status == notMountedStatus)
        return UnmountOutcome::notMounted();
    return UnmountOutcome::failed(dissenter->status, dissenter->text);
}

} // namespace Dissent
