// Light or dark: the desktop's colour-scheme preference from the settings portal, followed live,
// else the lightness of the system palette. Where the scheme and Qt's palette disagree (GNOME
// without a Qt platform theme), the controls get a palette of the scheme's side.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include <QDBusMessage>

class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)

public:
    enum class Scheme { noPreference = 0, dark = 1, light = 2 };

    static Appearance &shared();
    static Appearance *create(class QQmlEngine *, class QJSEngine *);

    bool dark() const;
    QColor accent() const;

    // A fixed appearance for screenshots and tests; the portal is then ignored.
    void force(std::optional<bool> dark);
    // Starts listening to the portal (asynchronously; nothing waits for its answer).
    void watchPortal();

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
