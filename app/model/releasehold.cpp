// What the system holds, released from the holders or the no-response page: the hold's action
// runs, the volume is looked at again, and once nothing holds it the eject is retried by itself.
#include "appmodel.h"

#include "services/l10n.h"

#include <QPointer>

void AppModel::releaseSystemHold(const QString &key)
{
    const QList<SystemHold> *holds = nullptr;
    if (m_page == Page::holders && m_hold)
        holds = &m_hold->systemHolds;
    else if (m_page == Page::unknown && m_unknown)
        holds = &m_unknown->systemHolds;
    if (!holds)
        return;
    for (const SystemHold &hold : *holds) {
        if (hold.key() == key) {
            runRelease(hold);
            return;
        }
    }
}

QCoro::Task<> AppModel::runRelease(SystemHold hold)
{
    QPointer self(this);
    if (m_page == Page::unknown)
        changeUnknown([](UnknownState &u) { u.working = true; });
    const UnmountOutcome outcome = co_await m_env.backend.release(hold);
    if (!self)
        co_return;
    if (!outcome.isDone()) {
        const auto failure = outcome.failure();
        const QString reason = failure && failure->message ? *failure->message : debugText(outcome);
        say(Banner::Kind::error, L10n::tr(QStringLiteral("banner.releaseFailed"), hold.path, reason), false);
    }
    // The holders page's monitor looks again by itself and retries once nothing is left.
    if (m_page == Page::holders) {
        startMonitor();
        co_return;
    }
    if (m_page == Page::unknown)
        co_await rescanUnknown(outcome.isDone() ? std::optional(hold.key()) : std::nullopt);
}

QCoro::Task<> AppModel::rescanUnknown(std::optional<QString> released)
{
    QPointer self(this);
    if (!m_unknown || !m_unknown->target)
        co_return;
    const UnknownState before = *m_unknown;
    HolderScan scan = co_await scanGroups(*before.target);
    // A process asked to quit, or a detached device, may take a moment to let go.
    for (int attempt = 0; released && attempt < 8; ++attempt) {
        const bool stillThere = std::any_of(scan.systemHolds.cbegin(), scan.systemHolds.cend(),
                                            [&](const SystemHold &h) { return h.key() == *released; });
        if (!self || !stillThere)
            break;
        if (!co_await m_env.clock.sleep(std::chrono::milliseconds(250), m_lifetime) || !self)
            co_return;
        scan = co_await scanGroups(*before.target);
    }
    if (!self || m_page != Page::unknown || !m_unknown || m_unknown->target != before.target)
        co_return;
    QList<HolderGroup> groups = scan.groups;
    groups.removeIf([](const HolderGroup &g) { return g.role == SystemRole::kernel; });
    if (!groups.isEmpty()) {
        setHold(HoldState{before.title, before.volumes, before.eject, groups, false, false, {}, *before.target,
                          scan.unreadable, scan.systemHolds});
        setUnknown(std::nullopt);
        leave(Page::holders);
        startMonitor();
        co_return;
    }
    changeUnknown([&](UnknownState &u) {
        u.systemHolds = scan.systemHolds;
        u.working = false;
    });
    if (scan.systemHolds.isEmpty())
        retryNow();
}
