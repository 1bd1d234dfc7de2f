// One Vornik per user: the first instance owns a name on the session bus and answers Show and
// Toggle; a later launch calls the running one and exits. Without a session bus every launch
// runs on its own.
#pragma once

#include <QObject>

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vornik.Vornik")

public:
    static inline const QString serviceName = QStringLiteral("org.vornik.Vornik");
    static inline const QString objectPath = QStringLiteral("/org/vornik/Vornik");

    explicit SingleInstance(QObject *parent = nullptr);

    // True when this process now owns the name (or there is no bus to ask).
    bool claim();
    // Asks the running instance to show (or toggle) its popover; false when none answered.
    static bool forward(bool toggle);

public slots:
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE void Toggle();

signals:
    void showRequested();
    void toggleRequested();
};
