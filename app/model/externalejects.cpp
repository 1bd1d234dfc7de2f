// When another program's unmount of a listed volume is blocked, name the holders in a
// notification: the other program itself only says that the drive is busy.
#include "appmodel.h"

#include "services/consent.h"
#include "services/prefs.h"
#include "volumes/freshthread.h"

#include <QCoroFuture>
#include <QPointer>

void AppModel::externalUnmountAttempt(const QString &bsd)
{
    if (!Consent::isGiven() || !Prefs::shared().boolValue(Prefs::watchFinderEjects) || m_ownOps.contains(bsd))
        return;
    for (const Drive &drive : std::as_const(m_drives)) {
        for (const Volume &v : drive.volumes) {
            if (v.bsdName == bsd || v.physicalDisk == bsd) {
                watchAttempt(v, bsd);
                return;
            }
        }
    }
}

QCoro::Task<> AppModel::watchAttempt(Volume subject, QString bsd)
{
    QPointer self(this);
    if (!co_await m_env.clock.sleep(watchDelay, m_lifetime) || !self)
        co_return;
    Backend *backend = &m_env.backend;
    QFuture<QSet<QString>> asked = onFreshThread([backend] { return backend->mountedPaths(); });
    const QSet<QString> mounted = co_await asked;
    if (!self || !mounted.contains(subject.mountPath) || m_ownOps.contains(bsd))
        co_return; // the unmount went through, or it was our own
    const QDateTime now = m_env.clock.now();
    const auto last = m_lastWatchNotice.constFind(subject.mountPath);
    if (last != m_lastWatchNotice.cend() && last->msecsTo(now) < watchInterval.count())
        co_return;
    m_lastWatchNotice.insert(subject.mountPath, now);
    QList<HolderGroup> groups = (co_await scanGroups(VolumeTarget{subject.mountPath, subject.deviceID, false, subject.mountPathBytes})).groups;
    if (!self)
        co_return;
    groups.removeIf([](const HolderGroup &g) { return g.role == SystemRole::kernel; });
    record(UsageEvent::finderBlocked);
    notifyBlocked(subject.name, groups, subject.mountPath);
}
