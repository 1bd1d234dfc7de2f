// Runs each shell without its user's start-up files, so only the script under test answers.
#include "completion.h"

#include "testsupport.h"

#include <QProcessEnvironment>

namespace {

// Turns a command line into the words a real shell would complete it with. bash() and fish() each
// start a new shell through env, with the given folder in front of PATH, and hand the result to
// lines(), which makes one list entry of each non-empty output line. Nothing is kept between
// calls, so a caller may ask in any order.
QStringList lines(const TestSupport::ProcessResult &result)
{
    // A failed shell becomes one entry holding its error output, so a comparison in the caller
    // fails and shows the reason.
    if (result.exitCode != 0)
        return {QStringLiteral("<shell failed: %1>").arg(QString::fromUtf8(result.err))};
    QStringList words;
    for (const QByteArray &line : result.out.split('\n')) {
        // fish adds a tab and a description to each word.
        if (!line.isEmpty())
            words.append(QString::fromUtf8(line.left(line.indexOf('\t') < 0 ? line.size() : line.indexOf('\t'))));
    }
    return words;
}

QString withPath(const QString &folder)
{
    // Both values go in with one arg() call, so a "%2" inside the folder's name is not replaced.
    return QStringLiteral("PATH=%1:%2").arg(folder, qEnvironmentVariable("PATH"));
}

} // namespace

namespace Completion {

QStringList bash(const QString &script, const QString &line, const QString &programFolder)
{
    // The words as bash splits the line; a trailing space starts a new, empty word.
    static const char *const driver = "source \"$1\"; shift\n"
                                      "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                      "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
                                      "_vornikctl vornikctl \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                                      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // Empty parts are kept: "vornikctl " gives "vornikctl" and "", so COMP_CWORD is 1 and the word
    // to complete is empty.
    QStringList words = line.split(QLatin1Char(' '));
    // After -c and the driver, "bash" fills $0 and the script is $1; the driver shifts that away,
    // which leaves the words in "$@".
    return lines(TestSupport::run(QStringLiteral("env"), QStringList{withPath(programFolder), QStringLiteral("bash"),
                                                                     QStringLiteral("--norc"), QStringLiteral("--noprofile"),
                                                                     QStringLiteral("-c"), QString::fromLatin1(driver),
                                                                     QStringLiteral("bash"), script}
                                                             + words,
                                  30000));
}

QStringList fish(const QString &script, const QString &line, const QString &programFolder)
{
    // The line stays one argument, since fish splits it itself.
    return lines(TestSupport::run(QStringLiteral("env"),
                                  {withPath(programFolder), QStringLiteral("fish"), QStringLiteral("--no-config"),
                                   QStringLiteral("-c"), QStringLiteral("source $argv[1]; complete -C$argv[2]"),
                                   script, line},
                                  30000));
}

} // namespace Completion
