// A scan left at its deadline keeps running on its own thread while the program ends: the
// application lookups it makes must not find their cache destroyed under them. Each child here
// ends while a thread of it is rebuilding the desktop-entry cache.
#include "holders/desktopfolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

constexpr char childMode[] = "VORNIK_EXIT_DURING_LOOKUP";

void lookUp(const QString &applications)
{
    QDir(applications).mkdir(QStringLiteral("changed"));
    QDir(applications).rmdir(QStringLiteral("changed"));
    if (DesktopFolders::current()->size() == 0)
        std::abort(); // the entries were written before the child started
}

// Registered before the cache first exists, so it runs after everything the cache's first use
// registered for exit has been destroyed: the latest a late thread could look.
void lookUpAfterExit()
{
    lookUp(qEnvironmentVariable(childMode));
}

// Asks for the cache again and again, changing a folder each time so that it is rebuilt; the
// program returns from main after two answers, mid-way through a later one.
int exitDuringLookups(const QString &applications)
{
    std::atexit(lookUpAfterExit);
    static std::atomic_int answers{0};
    std::thread([applications] {
        for (;;) {
            lookUp(applications);
            ++answers;
        }
    }).detach();
    while (answers < 2)
        std::this_thread::yield();
    return 0;
}

} // namespace

class TestExitDuringLookup : public QObject {
    Q_OBJECT

private slots:
    void exitsWhileTheCacheIsRebuilt()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString applications = data.filePath(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(applications));
        for (int i = 0; i < 400; ++i) {
            QFile entry(applications + QStringLiteral("/app%1.desktop").arg(i));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nExec=/usr/bin/app%1\n").arg(i).toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childMode), applications);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("XDG_DATA_DIRS"), data.filePath(QStringLiteral("none")));
        for (int run = 0; run < 20; ++run) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }
    }
};

int main(int argc, char *argv[])
{
    const QString applications = qEnvironmentVariable(childMode);
    if (!applications.isEmpty())
        return exitDuringLookups(applications);
    QCoreApplication app(argc, argv);
    TestExitDuringLookup test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_exit_during_lookup.moc"
