// The installed application on a desktop of the test's own, used without a mouse: an X server
// (Xvfb) with an XEmbed panel at its bottom edge (trayer), the accessibility bus, UDisks2 and a
// loop disk held open by a process. From the first start (onboarding) to the drive ejected after
// its holder was quit, driven once through a screen reader's actions alone and once through key
// presses alone (drive_popover.py does the driving; this test sets the desktop up and checks the
// disk really left).
#include "desktopsession.h"
#include "loopdisk.h"
#include "privatebus.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// A program of the desktop the test starts and stops with it.
class Background {
public:
    ~Background()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

bool mounted(const QString &mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    const QByteArray wanted = ' ' + QFile::encodeName(mountPoint).replace(' ', "\\040") + ' ';
    return table.readAll().contains(wanted);
}

} // namespace

class TestWithoutAMouse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        for (const char *tool : {"trayer", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            QSKIP("python3-pyatspi is not installed");
        if (!QFile::exists(QStringLiteral(ACCESSIBILITY_LAUNCHER)))
            QSKIP("at-spi2-core is not installed");

        // A panel at the bottom of the screen, as many desktops have.
        QVERIFY(m_panel.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"),
                                                         QStringLiteral("--height"), QStringLiteral("28"),
                                                         QStringLiteral("--widthtype"), QStringLiteral("request")}));
        QVERIFY2(QTest::qWaitFor([] {
            QProcess ask;
            ask.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")});
            return ask.waitForFinished(5000) && ask.exitCode() == 0;
        }, 15000), m_panel.process().readAll().constData());
    }

    void ejectAHeldDrive_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("screen reader actions") << "atspi";
        QTest::newRow("keyboard alone") << "keyboard";
    }
    void ejectAHeldDrive()
    {
        QFETCH(QString, mode);
        const QString label = QStringLiteral("Mouseless");
        QString error;
        auto disk = LoopDisk::create({label}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->volumes().first(), &error);
        QVERIFY2(mountPoint, qPrintable(error));
        const QString held = *mountPoint + QStringLiteral("/notes.txt");
        {
            QFile file(held);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept open\n") > 0);
        }
        QProcess holder;
        holder.start(QStringLiteral(HOLDER_HELPER), {QStringLiteral("open"), held});
        QVERIFY(holder.waitForReadyRead(10000) && holder.readAllStandardOutput().contains("ready"));

        // A session bus for each start: an application that once looked at the machine's dead
        // share cannot fully exit until the share is gone, and keeps its name on its bus.
        PrivateBus bus;
        QVERIFY(bus.start({QStringLiteral("--session")}) && !bus.waitForAddress().isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

        // The accessibility bus, announced on the session bus (and on the X root window).
        Background accessibility;
        QVERIFY(accessibility.start(QStringLiteral(ACCESSIBILITY_LAUNCHER), {QStringLiteral("--launch-immediately")}, environment));
        QVERIFY(QTest::qWaitFor([&environment] {
            QProcess ask;
            ask.setProcessEnvironment(environment);
            ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                    QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus.GetAddress")});
            return ask.waitForFinished(5000) && ask.exitCode() == 0;
        }, 15000));

        // A first start: no settings, so the popover opens by itself at the consent page.
        QTemporaryDir config;
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        environment.remove(QStringLiteral("VORNIK_TEST_CONFIGURATION"));
        Background app;
        QVERIFY(app.start(QStringLiteral(VORNIK), {}, environment));

        QProcess driver;
        driver.setProcessEnvironment(environment);
        driver.setProcessChannelMode(QProcess::MergedChannels);
        driver.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DRIVER), mode, QStringLiteral(STRINGS), label,
                                                          QStringLiteral("vornik-holder")});
        const bool finished = driver.waitForFinished(150000);
        const QByteArray steps = driver.readAll();
        std::fputs(steps.constData(), stdout);
        if (!finished || driver.exitCode() != 0)
            std::fputs(app.process().readAll().constData(), stdout);
        QVERIFY2(finished, "the driver did not finish");
        QCOMPARE(driver.exitCode(), 0);

        // What the pages showed is what happened: the holder quit and the file system left.
        QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!mounted(*mountPoint), 10000);
    }

private:
    Background m_panel;
};

int main(int argc, char *argv[])
{
    // Our own X server and session bus; the application runs as a separate process on them.
    DesktopSession session;
    if (const QString why = session.start(); !why.isEmpty()) {
        std::printf("SKIP   : TestWithoutAMouse %s\n", qPrintable(why));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestWithoutAMouse test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_without_a_mouse.moc"
