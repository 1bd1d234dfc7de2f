#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace TestSupport {

QString fixture(const QString &relative)
{
    const QString root = qEnvironmentVariable("VORNIK_FIXTURES", QStringLiteral(VORNIK_FIXTURES_DIR));
    return QDir(root).filePath(relative);
}

std::optional<QString> integrationUnavailable()
{
    if (geteuid() != 0)
        return QStringLiteral("integration tests need root (loop devices, mounts, udisksd)");
    const QString statusPath = qEnvironmentVariable("VORNIK_ENV_STATUS");
    if (statusPath.isEmpty())
        return QStringLiteral("run through ctest so the integration environment is prepared");
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("integration environment was not prepared (%1 missing)").arg(statusPath);
    const QString verdict = QString::fromUtf8(status.readAll()).trimmed();
    if (verdict == QLatin1String("ready"))
        return std::nullopt;
    return QStringLiteral("integration environment unavailable: %1").arg(verdict);
}

ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    return runWithInput(program, arguments, {}, timeoutMs);
}

ProcessResult runWithInput(const QString &program, const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace TestSupport
