// One instance per user, on a private session bus: the first claims the name, a second launch
// (another process) learns it is second and hands Show or Toggle to the first.
#include "privatebus.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

const char *const secondMode = "VORNIK_SECOND_LAUNCH";

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
    PrivateBus bus;

private slots:
    void initTestCase()
    {
        if (!bus.start({"--session"}))
            QSKIP("dbus-daemon is not installed");
        const QString address = bus.waitForAddress();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void aSecondLaunchHandsOverToTheFirst()
    {
        SingleInstance first;
        QVERIFY(!SingleInstance::forward(false)); // nobody holds the name yet
        QVERIFY(first.claim());
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QSignalSpy toggles(&first, &SingleInstance::toggleRequested);

        for (const QString mode : {"show", "toggle"}) {
            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(secondMode, mode);
            second.setProcessEnvironment(env);
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(second.waitForStarted());
            // The event loop runs meanwhile, so the first instance answers the call.
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QCOMPARE(shows.size(), 1);
        QCOMPARE(toggles.size(), 1);
    }
};

// The second launch is this program again: claiming must fail and forwarding must reach the first.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv(secondMode);
    if (!mode.isEmpty()) {
        SingleInstance second;
        return !second.claim() && SingleInstance::forward(mode == "toggle") ? 0 : 1;
    }
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_single_instance.moc"
