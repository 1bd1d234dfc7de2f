/*
 * Brings up the X server, then the session bus, and sets the variables only once both are there: a
 * failed start returns its reason before any is changed here.
 */
#include "desktopsession.h"

QString DesktopSession::start()
{
    const QString display = m_display.start();
    if (display.isEmpty())
        return QStringLiteral("Xvfb is not installed or did not start");
    if (!m_bus.start({QStringLiteral("--session")}) || m_bus.waitForAddress().isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    qputenv("LANGUAGE", "en");
    return {};
}
