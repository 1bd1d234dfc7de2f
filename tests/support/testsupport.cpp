/*
 * Gives tests their fixture paths, a folder other users can read, the verdict on the integration
 * environment, and child processes run to completion. During static initialization the sanitizer
 * variables are rewritten to name suppression files copied into that same shared folder, and
 * children started later inherit the new values. The process runner leaves the exit code at -1
 * when a program does not start, does not finish in time or crashes.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// Programs a test starts as another user (the test user, nobody) inherit the sanitizer options,
// and a sanitizer that cannot read its suppression file ends the program at once. The files sit
// in the checkout, which may be closed to other users (a clone under /root): children are given
// copies anyone may read.
void shareSanitizerSuppressions()
{
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        // Sanitizer options are one colon-separated list, such as "a=1:suppressions=/x/l.supp". An
        // unset variable yields a single empty option, which matches nothing, so it stays unset.
        QList<QByteArray> options = qgetenv(name).split(':');
        bool changed = false;
        for (QByteArray &option : options) {
            static const QByteArray key = "suppressions=";
            if (!option.startsWith(key))
                continue;
            const QString shared = TestSupport::openFolder();
            if (shared.isEmpty())
                return;
            const QString original = QFile::decodeName(option.mid(key.size()));
            const QString copy = QDir(shared).filePath(QFileInfo(original).fileName());
            // QFile::copy refuses to overwrite, so when two variables name the same file the
            // second reuses the first one's copy.
            if (!QFile::exists(copy) && !QFile::copy(original, copy))
                continue;
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            option = key + QFile::encodeName(copy);
            changed = true;
        }
        if (changed)
            qputenv(name, options.join(':'));
    }
}
Q_CONSTRUCTOR_FUNCTION(shareSanitizerSuppressions)

} // namespace

namespace TestSupport {

QString fixture(const QString &relative)
{
    const QString root = qEnvironmentVariable("VORNIK_FIXTURES", QStringLiteral(VORNIK_FIXTURES_DIR));
    return QDir(root).filePath(relative);
}

QString openFolder()
{
    // Made on the first call and shared by later ones; its destructor removes it when the process
    // exits.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vornik-test-open-XXXXXX"));
    if (!folder.isValid())
        return {};
    // QTemporaryDir creates the folder for its owner alone, so access for group and others has to
    // be added.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                             | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return folder.path();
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
    // Sends end of file, without which a child that reads its input to the end would wait until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Collects the killed child before the QProcess is destroyed; the result keeps its
        // defaults, so output gathered so far is dropped.
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace TestSupport
