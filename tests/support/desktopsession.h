// A desktop session of the test's own, set up before the application object exists: an X
// server (Xvfb), a session bus and a settings folder, with the environment pointing at them.
#pragma once

#include "privatebus.h"
#include "xvfbdisplay.h"

#include <QTemporaryDir>

class DesktopSession {
public:
    // Empty when the session is up; otherwise why not (to report as a skip).
    QString start();
    QString busAddress() const { return m_bus.address(); }

private:
    XvfbDisplay m_display;
    PrivateBus m_bus;
    QTemporaryDir m_config;
};
