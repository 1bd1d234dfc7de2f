// Opening at login through XDG autostart: a desktop entry in $XDG_CONFIG_HOME/autostart that
// points at this executable; inside a Flatpak sandbox the Background portal decides instead.
// Failures come back as text to show under the switch.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace LoginItem {

// Absent on success, otherwise the localised message ("login.error" with the system's reason,
// or "login.needsApproval" when the portal refused). Inside Flatpak this waits for the portal's
// answer in a local event loop.
std::optional<QString> set(bool enabled);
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
