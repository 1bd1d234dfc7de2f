// Opening at login from inside a Flatpak sandbox: the Background portal writes the host's
// autostart entry on the application's behalf, and may ask the user first. One request is a
// RequestBackground call followed by the Response signal on its Request object.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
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

// Asks the portal and waits for its Response in a local event loop, so the application keeps
// painting and answering the bus meanwhile.
Outcome request(const QDBusConnection &bus, const QVariantMap &options, int timeoutMs);

// What an outcome means for the switch: whether opening at login is now on (absent when the
// portal's state is unknown) and the message to show (absent on success).
struct Verdict {
    std::optional<bool> granted;
    std::optional<QString> message;
};
Verdict judge(bool enabled, const Outcome &outcome);

// Asks the portal, remembers a definite answer in prefs, and returns the message for the switch.
std::optional<QString> set(bool enabled, const QString &program, const QDBusConnection &bus, Prefs &prefs,
                           int timeoutMs = defaultTimeoutMs);
// The last answer the portal gave (false before any).
bool isEnabled(const Prefs &prefs);

// One request in flight: subscribed to its Response before the call goes out.
class Request : public QObject {
    Q_OBJECT

public:
    Request(const QDBusConnection &bus, const QString &token);
    ~Request() override;
    void start(const QVariantMap &options, int timeoutMs);
    // Ends the interaction on the portal's side (a dialog still open) without waiting.
    void close();
    const std::optional<Outcome> &outcome() const { return result; }

signals:
    void finished();

private slots:
    void response(uint code, const QVariantMap &results);

private:
    void subscribe(const QString &handle);
    void unsubscribe();
    void finish(const Outcome &outcome);

    QDBusConnection bus;
    QString handle;
    bool subscribed = false;
    std::optional<Outcome> result;
};

} // namespace LoginPortal
