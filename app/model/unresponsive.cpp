// The no-response page: a volume that did not answer, or refused without a holder to show.
// Retry now, retry after a visible ten-second countdown, or force (see quitforce.cpp).
#include "appmodel.h"

#include <QPointer>

using namespace std::chrono_literals;

void AppModel::showUnknown(const UnknownState &state)
{
    leave(Page::unknown);
    record(UsageEvent::unknownShown);
    setUnknown(state);
}

void AppModel::retryIn10()
{
    if (!m_unknown)
        return;
    record(UsageEvent::retry);
    cancel(m_countdownTask);
    changeUnknown([](UnknownState &u) { u.countdown = 10; });
    m_countdownTask = CancelToken();
    countdown(*m_countdownTask, m_unknown->title, m_unknown->volumes, m_unknown->eject);
}

QCoro::Task<> AppModel::countdown(CancelToken token, QString title, QList<Volume> volumes, bool eject)
{
    QPointer self(this);
    for (int n = 9; n >= 0; --n) {
        if (!co_await m_env.clock.sleep(1s, token) || !self || m_page != Page::unknown)
            co_return;
        changeUnknown([n](UnknownState &u) { u.countdown = n; });
    }
    changeUnknown([](UnknownState &u) {
        u.countdown.reset();
        u.working = true;
    });
    co_await guardedUnmount({QStringLiteral("again:") + title, volumes, title, false, eject, AfterRefusal::resumeUnknown});
}

void AppModel::retryNow()
{
    if (!m_unknown)
        return;
    record(UsageEvent::retry);
    if (m_countdownTask)
        m_countdownTask->cancel(); // the handle stays until the next start or page change
    changeUnknown([](UnknownState &u) {
        u.countdown.reset();
        u.working = true;
    });
    const UnknownState &u = *m_unknown;
    guardedUnmount({QStringLiteral("again:") + u.title, u.volumes, u.title, false, u.eject, AfterRefusal::resumeUnknown});
}
