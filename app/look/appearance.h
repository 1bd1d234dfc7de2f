// Light or dark: the desktop's colour-scheme preference from the settings portal, followed live,
// else the lightness of the system palette. Where the scheme and Qt's palette disagree (GNOME
// without a Qt platform theme), the controls get a palette of the scheme's side.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QVariant>
#include <optional>

#include <QDBusMessage>

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)

public:
    enum class Scheme { noPreference = 0, dark = 1, light = 2 };

    static Appearance &shared();

    bool dark() const;
    QColor accent() const;

    // A fixed appearance for screenshots and tests; the portal is then ignored.
    void force(std::optional<bool> dark);
    // Starts listening to the portal (asynchronously; nothing waits for its answer).
    void watchPortal();
    // The desktop's palette, whose highlight is the accent; taken from the application at start.
    void setSystemPalette(const QPalette &palette);

    // The WCAG 2 contrast ratio of two opaque colours, 1 to 21.
    static double contrast(const QColor &a, const QColor &b);
    // The colour, made darker over light backgrounds or lighter over dark ones, in the same hue,
    // until it reaches the ratio against every background; unchanged when it already does. A
    // desktop accent is any colour the user picked, often too pale for text.
    static QColor readable(const QColor &colour, const QList<QColor> &backgrounds, double ratio);
    // The same for the pages, the backgrounds as colours or colour names.
    Q_INVOKABLE static QColor readableOn(const QColor &colour, const QVariantList &backgrounds, double ratio);

signals:
    void changed();

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    Appearance();
    void setScheme(Scheme scheme);
    void applyPalette();

    QPalette m_systemPalette;
    Scheme m_scheme = Scheme::noPreference;
    std::optional<bool> m_forced;
    bool m_watching = false;
};
