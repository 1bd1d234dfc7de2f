// What the onboarding pages and the settings window reach besides the model: the login item,
// the stored switches, consent and the last report's date, the web links, the application's
// version, and the notification permission the shell asks for.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString build READ build CONSTANT)
    // A switch of opening at login waits for the desktop's answer (inside Flatpak, a dialog).
    Q_PROPERTY(bool loginPending READ loginPending NOTIFY loginPendingChanged)

public:
    static AppServices &shared();
    static AppServices *create(class QQmlEngine *, class QJSEngine *);

    // The shell's notifier asks for permission; tests count the calls.
    std::function<void()> requestNotificationPermission = [] {};
    // Where links are opened (the browser; tests record them).
    std::function<void(const QUrl &)> openUrl;

    Q_INVOKABLE bool loginEnabled() const;
    // Answers through loginFinished, perhaps much later; ignored while one is pending.
    Q_INVOKABLE void setLogin(bool enabled);
    bool loginPending() const { return m_loginPending; }

    Q_INVOKABLE bool flag(const QString &key) const;
    Q_INVOKABLE void setFlag(const QString &key, bool value);
    // "Started": remembered so the next launch opens on the drives page.
    Q_INVOKABLE void finishWelcome();

    // Dates in the chosen language's medium style; empty when there is none.
    Q_INVOKABLE QString consentDate() const;
    Q_INVOKABLE QString lastReportDate() const;
    Q_INVOKABLE void withdrawConsent();

    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openDownload();
    Q_INVOKABLE void askNotificationPermission() { requestNotificationPermission(); }

    QString version() const;
    QString build() const;

    static QString mediumDate(const QDateTime &date, const QString &language);

signals:
    // The message to show under the switch, empty on success.
    void loginFinished(const QString &message);
    void loginPendingChanged();

private:
    AppServices() = default;
    void open(const QUrl &url);

    bool m_loginPending = false;
};
