// Hashes the executable in chunks through QCryptographicHash; a missing or unreadable file,
// or a digest file of the wrong form, counts as modified.
#include "stats/integrity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Integrity {
namespace {

std::optional<QByteArray> expectedDigest(const QString &digestFile)
{
    QFile file(digestFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.read(4096).trimmed();
    const QByteArray digits = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
    if (digits.size() != 64)
        return std::nullopt;
    const QByteArray digest = QByteArray::fromHex(digits);
    return digest.size() == 32 && digest.toHex() == digits.toLower() ? std::optional(digest) : std::nullopt;
}

std::optional<QByteArray> fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

} // namespace

CopyState check(const QString &executable, const QString &digestFile)
{
    const auto expected = expectedDigest(digestFile);
    if (!expected)
        return CopyState::modifiedApp;
    const auto actual = fileDigest(executable);
    return actual && *actual == *expected ? CopyState::genuine : CopyState::modifiedApp;
}

QString digestFileFor(const QString &executable)
{
    const QFileInfo info(executable);
    return QDir::cleanPath(info.absolutePath() + QStringLiteral("/../lib/vornik/") + info.fileName()
                           + QStringLiteral(".sha256"));
}

CopyState check()
{
    // /proc/self/exe reads the image that runs even when the file was replaced on disk; its
    // link target names where the program was started from, which tells where the digest sits.
    const QString running = QStringLiteral("/proc/self/exe");
    const QString path = QFile::symLinkTarget(running);
    if (path.isEmpty())
        return CopyState::modifiedApp;
    return check(running, digestFileFor(path));
}

} // namespace Integrity
