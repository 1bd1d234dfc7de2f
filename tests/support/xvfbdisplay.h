// An X server of the test's own (Xvfb), so a test that needs a real windowing system (the tray,
// focus) never meets the desktop's, and it stops with the test.
#pragma once

#include <QProcess>
#include <QString>

class XvfbDisplay {
public:
    ~XvfbDisplay();
    // Starts Xvfb on a free display; the display name (":N"), or empty when it cannot start.
    QString start(int timeoutMs = 10000);

private:
    QProcess m_server;
};
