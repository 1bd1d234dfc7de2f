// The real `vornik` executable started as a process: Qt's own options (a session manager's
// `-session`, `-platform`, `-style`, `-reverse`) pass through to Qt, a session manager's restart
// leaves quietly, and a second launch hands its activation token to the running instance. The
// running instance is this test's own, on a private session bus.
#include "privatebus.h"
#include "singleinstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestLaunch : public QObject {
    Q_OBJECT

private:
    PrivateBus bus;
    QTemporaryDir config;

    // Starts vornik with `arguments` (and the activation token in its environment when given)
    // and waits, with the event loop running, until it ends; its exit status, or -1 when it
    // did not end.
    int run(const QStringList &arguments, const QString &token = {}, QByteArray *errors = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        if (!token.isEmpty())
            env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        process.setProcessEnvironment(env);
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral(VORNIK_BINARY), arguments);
        // The event loop must run meanwhile: this process answers the forwarded calls.
        if (!finished.wait(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        if (!bus.start({QStringLiteral("--session")}) || bus.waitForAddress().isEmpty())
            QSKIP("dbus-daemon is not installed");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QVERIFY(config.isValid());
    }

    void qtOptionsReachQt_data()
    {
        QTest::addColumn<QStringList>("qtOptions");
        QTest::newRow("session restart") << QStringList{"-session", "1234_5678"};
        QTest::newRow("platform") << QStringList{"-platform", "offscreen"};
        QTest::newRow("right to left") << QStringList{"-reverse"};
        QTest::newRow("style") << QStringList{"-style", "Fusion"};
        QTest::newRow("style, joined") << QStringList{"-style=Fusion"};
    }

    void qtOptionsReachQt()
    {
        QFETCH(QStringList, qtOptions);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("out.png"));
        QByteArray errors;
        QCOMPARE(run(qtOptions + QStringList{"--screenshot", png, "--demo"}, {}, &errors), 0);
        QVERIFY2(!errors.contains("option"), errors.constData());
        QVERIFY(!QImage(png).isNull());
    }

    void ownOptionsAreStillChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown word") << QStringList{"-sessions", "1"};
        QTest::newRow("unknown option") << QStringList{"--bogus"};
        QTest::newRow("stray argument") << QStringList{"-reverse", "stray"};
    }

    void ownOptionsAreStillChecked()
    {
        QFETCH(QStringList, arguments);
        QByteArray errors;
        QCOMPARE(run(arguments, {}, &errors), 1);
        QVERIFY(!errors.isEmpty());
    }

    // A session manager's restart meets the instance the login item started: it must neither
    // open that instance's popover nor stay.
    void sessionRestartLeavesQuietly()
    {
        SingleInstance running;
        QVERIFY(running.claim());
        QSignalSpy shows(&running, &SingleInstance::showRequested);
        QSignalSpy toggles(&running, &SingleInstance::toggleRequested);
        QCOMPARE(run({"-session", "1234_5678"}), 0);
        QCOMPARE(shows.size() + toggles.size(), 0);
        // An ordinary second launch does reach it, so the silence above means something.
        QCOMPARE(run({}), 0);
        QCOMPARE(shows.size(), 1);
        QDBusConnection::sessionBus().unregisterObject(SingleInstance::objectPath);
        QDBusConnection::sessionBus().unregisterService(SingleInstance::serviceName);
    }

    void secondLaunchHandsOnItsActivationToken_data()
    {
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QString>("token");
        QTest::newRow("show, token") << false << "kwin-1234-5";
        QTest::newRow("toggle, token") << true << "mutter/abc_9";
        QTest::newRow("toggle, none") << true << "";
    }

    void secondLaunchHandsOnItsActivationToken()
    {
        QFETCH(bool, toggle);
        QFETCH(QString, token);
        SingleInstance running;
        QVERIFY(running.claim());
        QSignalSpy shows(&running, &SingleInstance::showRequested);
        QSignalSpy toggles(&running, &SingleInstance::toggleRequested);
        QCOMPARE(run(toggle ? QStringList{"--toggle"} : QStringList{}, token), 0);
        QSignalSpy &asked = toggle ? toggles : shows;
        QCOMPARE(shows.size() + toggles.size(), 1);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), token);
        QDBusConnection::sessionBus().unregisterObject(SingleInstance::objectPath);
        QDBusConnection::sessionBus().unregisterService(SingleInstance::serviceName);
    }

    // Scripts and shortcuts call the methods without arguments.
    void callsWithoutPlatformDataStillWork()
    {
        SingleInstance running;
        QVERIFY(running.claim());
        QSignalSpy toggles(&running, &SingleInstance::toggleRequested);
        const auto call = QDBusMessage::createMethodCall(SingleInstance::serviceName, SingleInstance::objectPath,
                                                         SingleInstance::serviceName, QStringLiteral("Toggle"));
        QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("script"));
        QDBusPendingCall pending = other.asyncCall(call);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY(!pending.isError());
        QCOMPARE(toggles.size(), 1);
        QCOMPARE(toggles.first().first().toString(), QString());
        QDBusConnection::sessionBus().unregisterObject(SingleInstance::objectPath);
        QDBusConnection::sessionBus().unregisterService(SingleInstance::serviceName);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "test_launch.moc"
