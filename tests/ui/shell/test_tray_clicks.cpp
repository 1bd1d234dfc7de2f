// The status icon's click rules on a clock the test sets: what the tray reports (XEmbed trays send
// a double click as Trigger then DoubleClick; others send only one of them) becomes one toggle
// per click.
#include "trayicon.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QtTest>

using Reason = QSystemTrayIcon::ActivationReason;
using Report = std::pair<Reason, int>; // what the tray reported, and when (ms)

class TestTrayClicks : public QObject {
    Q_OBJECT

private slots:
    void eachClickTogglesOnce_data()
    {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<int>("toggles");
        QTest::newRow("left click") << QList<Report>{{Reason::Trigger, 0}} << 1;
        QTest::newRow("XEmbed double click") << QList<Report>{{Reason::Trigger, 0}, {Reason::DoubleClick, 180}} << 1;
        QTest::newRow("XEmbed double click at the interval's end")
            << QList<Report>{{Reason::Trigger, 0}, {Reason::DoubleClick, interval}} << 1;
        QTest::newRow("two XEmbed double clicks")
            << QList<Report>{{Reason::Trigger, 0}, {Reason::DoubleClick, 150}, {Reason::Trigger, 2000},
                             {Reason::DoubleClick, 2150}}
            << 2;
        QTest::newRow("double click only (GNOME's extension)") << QList<Report>{{Reason::DoubleClick, 0}} << 1;
        QTest::newRow("double click long after a click")
            << QList<Report>{{Reason::Trigger, 0}, {Reason::DoubleClick, interval + 1000}} << 2;
        QTest::newRow("two clicks apart") << QList<Report>{{Reason::Trigger, 0}, {Reason::Trigger, 3000}} << 2;
        QTest::newRow("middle click") << QList<Report>{{Reason::MiddleClick, 0}} << 1;
        QTest::newRow("context menu") << QList<Report>{{Reason::Context, 0}} << 0;
    }

    void eachClickTogglesOnce()
    {
        QFETCH(QList<Report>, reports);
        QFETCH(int, toggles);
        qint64 now = 100000;
        TrayIcon icon([&now] { return now; });
        QSignalSpy toggled(&icon, &TrayIcon::toggleRequested);
        for (const auto &[reason, at] : reports) {
            now = 100000 + at;
            icon.handleActivation(reason);
        }
        QCOMPARE(toggled.size(), toggles);
    }
};

QTEST_MAIN(TestTrayClicks)
#include "test_tray_clicks.moc"
