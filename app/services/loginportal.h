// Opening at login from inside a Flatpak sandbox: the Background portal writes the host's
// autostart entry on the application's behalf, and may ask the user first. One request is a
// RequestBackground call followed by the Response signal on its Request object.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <optional>
#include <variant>

class Prefs;

namespace LoginPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString backgroundInterface = QStringLiteral("org.freedesktop.portal.Background");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal's last answer, kept because the sandbox cannot read the host's autostart folder.
inline const QString grantedKey = QStringLiteral("loginItem.granted");
// The portal may show a dialog and wait for the user; past this the switch gives up.
inline constexpr int defaultTimeoutMs = 120'000;

// The Response signal's arguments: 0 success, 1 cancelled or refused, 2 ended otherwise.
struct Answer {
    uint response = 2;
    QVariantMap results;
};
// An answer, or why none came (no bus, no portal, an error reply, no answer in time).
using Outcome = std::variant<Answer, QString>;

// True when /.flatpak-info (infoFile) exists or FLATPAK_ID is set.
bool insideFlatpak(const QString &infoFile = QStringLiteral("/.flatpak-info"));

// Where Request objects for a sender and token live (xdg-desktop-portal 0.9 and later).
QString requestPath(const QString &uniqueName, const QString &token);
// A fresh, hard-to-guess handle_token.
QString newToken();

// The RequestBackground options for switching opening at login on or off.
QVariantMap options(bool enabled, const QString &reason, const QStringList &commandLine, const QString &token);

// What an outcome means for the switch: whether opening at login is now on (absent when the
// portal's state is unknown) and the message to show (absent on success).
struct Verdict {
    std::optional<bool> granted;
    std::optional<QString> message;
};
Verdict judge(bool enabled, const Outcome &outcome);

// The last answer the portal gave (false before any).
bool isEnabled(const Prefs &prefs);

// One request in flight: subscribed to its Response before the call goes out. Without an answer
// within the time-out it ends the portal's interaction and finishes with the reason.
class Request : public QObject {
    Q_OBJECT

public:
    Request(const QDBusConnection &bus, const QString &token);
    ~Request() override;
    // `finished` may come before this returns (no bus).
    void start(const QVariantMap &options, int timeoutMs);
    // Ends the interaction on the portal's side (a dialog still open) without waiting.
    void close();
    const std::optional<Outcome> &outcome() const { return result; }
    const QString &token() const { return requestToken; }

signals:
    void finished();

private slots:
    void response(uint code, const QVariantMap &results);

private:
    void subscribe(const QString &handle);
    void unsubscribe();
    void finish(const Outcome &outcome);

    QDBusConnection bus;
    QString requestToken;
    QString handle;
    bool subscribed = false;
    std::optional<Outcome> result;
    QTimer *deadline = nullptr;
};

// Switching opening at login on or off through the portal without waiting for it: the portal
// may keep a dialog open for minutes, and whatever asked may be gone by the time it answers.
// `finished` brings the switch's message (empty on success) once the portal answered or the
// time-out passed; a definite answer is remembered in prefs first. Destroyed while pending, it
// withdraws the portal's dialog and remembers nothing.
class Change : public QObject {
    Q_OBJECT

public:
    Change(bool enabled, const QString &program, const QDBusConnection &bus, Prefs &prefs,
           int timeoutMs = defaultTimeoutMs, QObject *parent = nullptr);
    ~Change() override;
    // `finished` may come before this returns (no bus).
    void start();
    bool pending() const { return started && !request.outcome(); }

signals:
    void finished(const QString &message);

private:
    void answered();

    bool enabled;
    QString program;
    Prefs &prefs;
    int timeoutMs;
    Request request;
    bool started = false;
};

} // namespace LoginPortal
