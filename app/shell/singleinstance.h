// One Vornik per user: the first instance owns a name on the session bus and answers Show and
// Toggle; a later launch calls the running one and exits. Without a session bus every launch
// runs on its own.
#pragma once

#include <QObject>
#include <QVariantMap>

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vornik.Vornik")

public:
    static inline const QString serviceName = QStringLiteral("org.vornik.Vornik");
    static inline const QString objectPath = QStringLiteral("/org/vornik/Vornik");
    // The key of the caller's XDG activation token in a call's platform data, as in
    // org.freedesktop.Application.
    static inline const QString tokenKey = QStringLiteral("activation-token");

    explicit SingleInstance(QObject *parent = nullptr);

    // True when this process now owns the name (or there is no bus to ask).
    bool claim();
    // Asks the running instance to show (or toggle) its popover, handing on the launcher's
    // activation token (may be empty); false when none answered.
    static bool forward(bool toggle, const QString &activationToken = {});

public slots:
    // Without arguments for scripts and shortcuts that call them by hand; with platform data
    // (a{sv}) when the caller has an activation token to pass on.
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE void Show(const QVariantMap &platformData);
    Q_SCRIPTABLE void Toggle(const QVariantMap &platformData);

signals:
    void showRequested(const QString &activationToken);
    void toggleRequested(const QString &activationToken);
};
