// Opening at login through XDG autostart: a desktop entry in $XDG_CONFIG_HOME/autostart that
// points at this executable; inside a Flatpak sandbox the Background portal decides instead.
// Failures come back as text to show under the switch.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace LoginItem {

// Called once with the message for the switch: absent on success, otherwise the localised
// message ("login.error" with the system's reason, or "login.needsApproval" when the portal
// refused).
using Done = std::function<void(const std::optional<QString> &message)>;
// Switches opening at login on or off. The autostart entry is written before this returns and
// `done` called at once; inside Flatpak the portal is asked and `done` called when it answers
// or gives up, from the event loop, never by waiting here. The request belongs to `owner`: once
// that is gone, `done` is never called.
void set(bool enabled, QObject *owner, Done done);
// The autostart entry written or removed now, with the switch's message.
std::optional<QString> setAutostart(bool enabled);
// Whether the desktop session will start the application at login.
bool isEnabled();

// The pieces below take their places explicitly, so tests point them at a temporary directory.

// $XDG_CONFIG_HOME/autostart/vornik.desktop, read now.
QString autostartFile();
// The program to start: the AppImage when running from one, else the running executable.
QString executable();
// The desktop entry that starts `program`.
QByteArray desktopEntry(const QString &program);
// Writes or removes the entry; absent on success, otherwise the system's description.
std::optional<QString> write(const QString &file, bool enabled, const QString &program);
// An entry that exists and is neither Hidden nor switched off by X-GNOME-Autostart-enabled.
bool isEnabledAt(const QString &file);
bool entryEnabled(const QByteArray &content);

} // namespace LoginItem
