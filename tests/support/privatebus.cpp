/*
 * Runs dbus-daemon in the foreground (--nofork), so that ending m_daemon ends the bus, and reads
 * the address from its standard output; start() therefore comes before waitForAddress().
 */
#include "privatebus.h"

#include <QDeadlineTimer>

PrivateBus::~PrivateBus()
{
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

bool PrivateBus::start(const QStringList &configuration)
{
    m_daemon.start(QStringLiteral("dbus-daemon"), configuration + QStringList{"--nofork", "--print-address=1"});
    return m_daemon.waitForStarted(10000);
}

QString PrivateBus::waitForAddress(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    if (m_daemon.canReadLine())
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Without a new line this is the address read earlier, if any.
    return m_address;
}
