#include "appmodel.h"

#include "services/consent.h"
#include "services/l10n.h"
#include "services/usage.h"
#include "services/prefs.h"
#include "volumes/pathchecks.h"

#include <QCoroFuture>
#include <QPointer>

using namespace std::chrono_literals;

AppModel::AppModel(ModelEnvironment environment, QObject *parent) : QObject(parent), m_env(std::move(environment))
{
    if (!Consent::isGiven())
        m_page = Page::consent;
    else if (!Prefs::shared().boolValue(Prefs::seenWelcome))
        m_page = Page::welcome;
    connect(&Consent::instance(), &Consent::changed, this, &AppModel::consentChanged);
}

AppModel::~AppModel()
{
    // Every wait of the model's flows is tied to one of these tokens, so each wakes with "not
    // elapsed" (from the event loop, or from the clock as it goes away) and returns without
    // touching the model.
    cancel(m_bannerTask);
    cancel(m_monitorTask);
    cancel(m_countdownTask);
    cancel(m_writingWatch);
    for (const CancelToken &wake : std::as_const(m_flushWakes))
        wake.cancel();
    m_lifetime.cancel();
}

void AppModel::record(UsageEvent event)
{
    if (Consent::isGiven())
        Usage::counter().record(event, m_env.clock.now());
}

void AppModel::consentChanged()
{
    if (Consent::isGiven())
        return;
    leave(Page::consent);
    setBanner(std::nullopt);
}

void AppModel::refresh()
{
    runRefresh(++m_refreshGen);
}

QCoro::Task<> AppModel::runRefresh(qint64 generation)
{
    QPointer self(this);
    const QList<Volume> volumes = co_await m_env.backend.volumes();
    if (!self || m_refreshGen != generation)
        co_return;
    // Whether the checked file still exists is asked under a deadline: it may sit on a share
    // that no longer answers, and then the page stays as it is.
    std::optional<FileSeen> fileSeen;
    if (m_page == Page::file && m_file) {
        if (const auto *target = std::get_if<PathTarget>(&m_file->target)) {
            const QString path = target->path;
            QFuture<std::optional<bool>> asked = PathChecks::exists(path);
            const std::optional<bool> exists = co_await asked;
            if (!self || m_refreshGen != generation)
                co_return;
            if (exists)
                fileSeen = FileSeen{path, *exists};
        }
    }
    apply(volumes, fileSeen);
}

void AppModel::apply(const QList<Volume> &volumes, std::optional<FileSeen> checkedFile)
{
    QSet<QString> mounted;
    for (const Volume &v : volumes)
        mounted.insert(v.mountPath);
    auto allGone = [&](const QList<Volume> &subject) {
        return std::none_of(subject.begin(), subject.end(), [&](const Volume &v) { return mounted.contains(v.mountPath); });
    };
    // A drive whose eject has not ended stays listed, even once its volumes left the mount
    // table: its data may still be on the way, and the list must not tell the user it is gone.
    QList<Drive> drives = Drive::group(volumes);
    for (qsizetype i = 0; i < m_drives.size(); ++i) {
        const Drive &shown = m_drives[i];
        const bool listed = std::any_of(drives.cbegin(), drives.cend(), [&](const Drive &d) { return d.key == shown.key; });
        if (m_departing.contains(shown.key) && !listed)
            drives.insert(std::min(i, drives.size()), shown);
    }
    setDrives(drives);
    setLoaded(true);
    startWritingWatch();
    if (m_page == Page::holders && m_hold && allGone(m_hold->volumes) && !m_hold->retrying) {
        leave(Page::drives);
        say(Banner::Kind::info, L10n::tr(QStringLiteral("banner.removed")), false);
    } else if (m_page == Page::unknown && m_unknown && allGone(m_unknown->volumes) && !m_unknown->working) {
        leave(Page::drives);
        say(Banner::Kind::info, L10n::tr(QStringLiteral("banner.removed")), false);
    } else if (const auto *shown = m_page == Page::file && m_file ? std::get_if<PathTarget>(&m_file->target) : nullptr;
               shown && checkedFile && !checkedFile->exists && checkedFile->path == shown->path) {
        leave(Page::drives);
        say(Banner::Kind::info, L10n::tr(QStringLiteral("banner.fileGone")), false);
    }
}

void AppModel::leave(Page to)
{
    cancel(m_monitorTask);
    cancel(m_countdownTask);
    setConfirm(std::nullopt);
    setPage(to);
    if (to == Page::drives) {
        setHold(std::nullopt);
        setUnknown(std::nullopt);
        setFile(std::nullopt);
    } else if (to == Page::holders) {
        record(UsageEvent::holdersShown);
    }
}

void AppModel::agree()
{
    Consent::give(m_env.clock.now());
    setPage(Prefs::shared().boolValue(Prefs::seenWelcome) ? Page::drives : Page::welcome);
}

std::optional<Volume> AppModel::volume(const QString &mountPath) const
{
    for (const Drive &drive : m_drives) {
        for (const Volume &v : drive.volumes) {
            if (v.mountPath == mountPath)
                return v;
        }
    }
    return std::nullopt;
}

void AppModel::say(Banner::Kind kind, const QString &text, bool notify, const QMap<QString, QString> &userInfo)
{
    const Banner banner{QUuid::createUuid(), kind, text};
    setBanner(banner);
    cancel(m_bannerTask);
    m_bannerTask = CancelToken();
    dismissBanner(banner.id, kind == Banner::Kind::error ? 20s : 7s, *m_bannerTask);
    if (notify && !isPopoverShown() && m_env.notify)
        m_env.notify(text, userInfo);
}

QCoro::Task<> AppModel::dismissBanner(QUuid id, std::chrono::milliseconds after, CancelToken token)
{
    QPointer self(this);
    const bool elapsed = co_await m_env.clock.sleep(after, token);
    // Only the banner this wait was started for: a newer one keeps its own full time.
    if (self && elapsed && m_banner && m_banner->id == id)
        setBanner(std::nullopt);
}

void AppModel::cancel(std::optional<CancelToken> &task)
{
    if (task)
        task->cancel();
    task.reset();
}
