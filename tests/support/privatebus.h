// A D-Bus daemon of the test's own, so a test never meets the desktop's real services, and is
// stopped with the test.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class PrivateBus {
public:
    ~PrivateBus();
    // Starts dbus-daemon with the given configuration arguments ("--session" or
    // "--config-file=…"); false when the program cannot be started at all.
    bool start(const QStringList &configuration);
    // Waits for the daemon to print where it listens; empty when it never does.
    QString waitForAddress(int timeoutMs = 10000);
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
