// Every text colour of the pages' palette on every background it is drawn on, light and dark, with
// the default accent and with desktop accents too pale or too dark to read as they are: at least
// 4.5:1 for text and 3:1 for the focus ring (WCAG 2).
#include "look/appearance.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Vornik_UiPlugin)

namespace {

QPalette desktopWithAccent(const QColor &accent, bool dark)
{
    QPalette p = QGuiApplication::palette();
    p.setColor(QPalette::Window, dark ? QColor(0x30, 0x30, 0x30) : QColor(0xf0, 0xf0, 0xf0));
    p.setColor(QPalette::Highlight, accent);
    return p;
}

} // namespace

class TestContrast : public QObject {
    Q_OBJECT

private slots:
    // Known pairs from the definition: black on white is 21:1, a colour on itself 1:1, and the
    // mid grey #767676 just reaches 4.5:1 on white.
    void theRatioIsTheWcagOne()
    {
        QCOMPARE(qRound(Appearance::contrast(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(Appearance::contrast(QColor("#3584e4"), QColor("#3584e4")), 1.0);
        QVERIFY(Appearance::contrast(QColor("#767676"), Qt::white) >= 4.5);
        QVERIFY(Appearance::contrast(QColor("#777777"), Qt::white) < 4.5);
        QCOMPARE(Appearance::contrast(Qt::white, QColor("#767676")), Appearance::contrast(QColor("#767676"), Qt::white));
    }

    void everyTextColourReadsOnEveryBackground_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("desktopAccent");
        // A grey highlight is no accent: the default blue is used.
        const QList<std::pair<const char *, QColor>> accents{
            {"default", QColor("#a0a0a0")}, {"pale blue", QColor("#99c1f1")}, {"yellow", QColor("#f6d32d")},
            {"navy", QColor("#1a2a5c")},     {"pure red", QColor("#ff0000")}, {"mint", QColor("#8ff0a4")},
        };
        for (bool dark : {false, true})
            for (const auto &[name, colour] : accents)
                QTest::addRow("%s, %s", dark ? "dark" : "light", name) << dark << colour;
    }
    void everyTextColourReadsOnEveryBackground()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, desktopAccent);
        Appearance::shared().setSystemPalette(desktopWithAccent(desktopAccent, dark));
        Appearance::shared().force(dark);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vornik.Ui as Ui\nQtObject { readonly property var palette: Ui.Palette }",
                          QUrl(QStringLiteral("qrc:/contrast.qml")));
        std::unique_ptr<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        auto *palette = holder->property("palette").value<QObject *>();
        QVERIFY(palette);
        const auto colour = [&](const char *name) {
            const QVariant v = palette->property(name);
            if (!v.isValid())
                qFatal("the palette has no colour %s", name);
            return v.value<QColor>();
        };

        const QList<const char *> backgrounds{"surface", "windowBackground", "rowBackground", "cardRowBackground"};
        struct Pair {
            const char *text;
            QList<const char *> on;
            double minimum;
        };
        const QList<Pair> pairs{
            {"primary", backgrounds, 4.5},
            {"secondaryText", backgrounds, 4.5},
            {"warning", backgrounds, 4.5},
            {"red", backgrounds, 4.5},
            {"green", backgrounds, 4.5},
            {"accentText", backgrounds, 4.5},
            {"focusRing", backgrounds, 3.0},
        };
        for (const Pair &pair : pairs) {
            for (const char *background : pair.on) {
                const double ratio = Appearance::contrast(colour(pair.text), colour(background));
                QVERIFY2(ratio >= pair.minimum, qPrintable(QStringLiteral("%1 %2 on %3 %4: %5:1")
                                                               .arg(pair.text, colour(pair.text).name(), background,
                                                                    colour(background).name())
                                                               .arg(ratio, 0, 'f', 2)));
            }
        }
        // White labels on filled buttons.
        for (const char *fill : {"accentFill", "danger", "dangerPressed"}) {
            const double ratio = Appearance::contrast(Qt::white, colour(fill));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("white on %1 %2: %3:1").arg(fill, colour(fill).name()).arg(ratio, 0, 'f', 2)));
        }

        // Made readable, the accent stays the desktop's hue, and one that reads is left as it is.
        const QColor accent = colour("accent");
        for (const char *derived : {"accentText", "accentFill"}) {
            const QColor c = colour(derived);
            if (accent.hslSaturation() > 40 && c.hslSaturation() > 40)
                QVERIFY2(std::abs(c.hslHue() - accent.hslHue()) <= 3 || std::abs(c.hslHue() - accent.hslHue()) >= 357,
                         qPrintable(QStringLiteral("%1 %2 from %3").arg(derived, c.name(), accent.name())));
        }
        bool accentReads = true;
        for (const char *background : backgrounds)
            accentReads = accentReads && Appearance::contrast(accent, colour(background)) >= 4.5;
        if (accentReads)
            QCOMPARE(colour("accentText"), accent);
    }
};

QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
