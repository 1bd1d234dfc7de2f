// The application end to end, as a user meets it: started on an X server of its own (Xvfb) with
// the real backend (UDisks2 on the system bus, loop disks), a process holding a file on the
// drive, a click on the drive's eject button, the holders page naming the process, a click on its
// quit button, and the eject finishing by itself with the success banner.
#include "desktopsession.h"
#include "services/consent.h"
#include "services/prefs.h"
#include "shell.h"
#include "testsupport.h"

#include "../model/realmodel.h"

#include <QApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>

using ModelTypes::Page;

namespace {

QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findIn(child, name))
            return found;
    return nullptr;
}

bool shown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    return item != nullptr;
}

void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

class TestShellEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void ejectAHeldDriveFromThePopover()
    {
        auto disk = RealModel::mountedDisk({"Field"});
        QVERIFY(disk);
        const QString held = disk->mountPoints().first() + "/notes.txt";
        {
            QFile file(held);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept open\n") > 0);
        }
        QProcess holder;
        holder.start(HOLDER_HELPER, {"open", held});
        QVERIFY(holder.waitForReadyRead(10000) && holder.readAllStandardOutput().contains("ready"));

        // Without a tray the popover opens by itself, as a small window.
        Shell shell(Shell::Options{false, true});
        shell.start();
        Popover *popover = shell.popover();
        QVERIFY(popover && popover->frame());
        QTRY_VERIFY(popover->window()->isExposed());
        const QString title = "Field";
        QTRY_VERIFY_WITH_TIMEOUT(shown(findIn(popover->frame(), "eject." + title)), 15000);

        click(qobject_cast<QQuickWindow *>(popover->window()), findIn(popover->frame(), "eject." + title));
        QTRY_COMPARE_WITH_TIMEOUT(shell.model()->page(), Page::holders, 20000);
        QTRY_VERIFY(shell.model()->hold() && !shell.model()->hold()->groups.isEmpty());
        QString name;
        for (const HolderGroup &g : shell.model()->hold()->groups)
            if (g.pids().contains(qint32(holder.processId())))
                name = g.displayName;
        QVERIFY2(!name.isEmpty(), "the holder is not on the page");
        QTRY_VERIFY(shown(findIn(popover->frame(), "holder." + name)));

        QTRY_VERIFY(shown(findIn(popover->frame(), "quit." + name)));
        QTest::qWait(300); // the page's fade-in
        click(qobject_cast<QQuickWindow *>(popover->window()), findIn(popover->frame(), "quit." + name));
        QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 10000);
        // The drive comes free and the application ejects it by itself.
        QTRY_COMPARE_WITH_TIMEOUT(shell.model()->page(), Page::drives, 30000);
        QTRY_VERIFY(shell.model()->banner() && shell.model()->banner()->kind == Banner::Kind::success);
        QTRY_VERIFY(!findIn(popover->frame(), "drive." + title));
    }
};

int main(int argc, char *argv[])
{
    // Our own X server, session bus and settings, before the application exists.
    DesktopSession session;
    if (const QString why = session.start(); !why.isEmpty()) {
        std::printf("SKIP   : TestShellEndToEnd %s\n", qPrintable(why));
        return 0;
    }
    qunsetenv(Shell::testVariable);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Consent::give(QDateTime::currentDateTime());
    Prefs::shared().setValue(Prefs::seenWelcome, true);
    TestShellEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_end_to_end.moc"
