/*
 * Answers whether a path exists or is a folder from a single stat run under a deadline. Both
 * questions go through ask, and a late or unknown answer becomes nullopt.
 */
#include "pathchecks.h"

#include "deadlinefuture.h"
#include "fscalls.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace {

enum class Stat { found, absent, unknown };

struct Answer {
    Stat stat = Stat::unknown;
    bool isDirectory = false;
};

Answer statOf(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) == 0)
        return {Stat::found, S_ISDIR(info.st_mode)};
    // ENOTDIR means that a parent in the path is no folder, so nothing can exist there; other
    // errors leave the question open.
    return {errno == ENOENT || errno == ENOTDIR ? Stat::absent : Stat::unknown, false};
}

QFuture<std::optional<Answer>> ask(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty())
        return QtFuture::makeReadyFuture(std::optional<Answer>(Answer{Stat::absent, false}));
    // Both questions share this key, so one stat in flight serves them both.
    const DeadlineCall<Answer> call = FsCalls::start("stat " + bytes, bytes, [bytes] { return statOf(bytes); });
    // Time counts from the start of the call: joining one that began 1.5 seconds ago leaves 0.5
    // seconds.
    return answerBy(call, FsCalls::blockedAfter(call, PathChecks::deadline));
}

} // namespace

namespace PathChecks {

QFuture<std::optional<bool>> exists(const QString &path)
{
    return ask(path).then([](const std::optional<Answer> &answer) -> std::optional<bool> {
        if (!answer || answer->stat == Stat::unknown)
            return std::nullopt;
        return answer->stat == Stat::found;
    });
}

QFuture<std::optional<bool>> isDirectory(const QString &path)
{
    return ask(path).then([](const std::optional<Answer> &answer) -> std::optional<bool> {
        if (!answer || answer->stat == Stat::unknown)
            return std::nullopt;
        return answer->stat == Stat::found && answer->isDirectory;
    });
}

} // namespace PathChecks
