/*
 * Gives the QML pages one process-wide object for the login item, stored switches, consent, dates
 * and links. Most calls pass straight to a service, and dates are formatted in the chosen
 * language. Switching the login item is asynchronous: setLogin() raises a pending flag, and the
 * answer clears it and emits loginFinished.
 */
#include "appservices.h"

#include "services/consent.h"
#include "services/l10n.h"
#include "services/telemetry.h"
#include "services/updatechecker.h"
#include "services/links.h"
#include "services/loginitem.h"
#include "services/prefs.h"

#include <QDesktopServices>
#include <QQmlEngine>

AppServices &AppServices::shared()
{
    // Allocated on first use and never deleted, so the reference stays valid through shutdown.
    static auto *instance = new AppServices;
    return *instance;
}

AppServices *AppServices::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could take ownership and delete an object that C++ code still
    // uses.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

bool AppServices::loginEnabled() const
{
    return LoginItem::isEnabled();
}

void AppServices::setLogin(bool enabled)
{
    // One request at a time; a second call is dropped and gets no loginFinished of its own.
    if (m_loginPending)
        return;
    m_loginPending = true;
    emit loginPendingChanged();
    // The request belongs to this process-wide object, not to the page that asked: the page may
    // be gone before the portal answers.
    LoginItem::set(enabled, this, [this](const std::optional<QString> &message) {
        // Cleared before the signals go out, so a handler of loginFinished can already call
        // setLogin() again.
        m_loginPending = false;
        emit loginPendingChanged();
        // No message means success and becomes an empty string.
        emit loginFinished(message.value_or(QString()));
    });
}

bool AppServices::flag(const QString &key) const
{
    return Prefs::shared().boolValue(key);
}

void AppServices::setFlag(const QString &key, bool value)
{
    // Only the switches the pages offer; a page cannot write arbitrary keys.
    if (key == Prefs::watchFinderEjects || key == Prefs::autoCheckUpdates || key == Prefs::showAsWindow)
        Prefs::shared().setValue(key, value);
}

void AppServices::finishWelcome()
{
    Prefs::shared().setValue(Prefs::seenWelcome, true);
}

QString AppServices::mediumDate(const QDateTime &date, const QString &language)
{
    // Qt has no medium date style: the abbreviated month with day and year, in each language's order.
    static const QHash<QString, QString> formats{
        {QStringLiteral("en"), QStringLiteral("MMM d, yyyy")}, {QStringLiteral("de"), QStringLiteral("d. MMM yyyy")},
        {QStringLiteral("fr"), QStringLiteral("d MMM yyyy")},  {QStringLiteral("es"), QStringLiteral("d MMM yyyy")},
        {QStringLiteral("zh-Hans"), QStringLiteral("yyyy\'\u5e74\'M\'\u6708\'d\'\u65e5\'")}};
    // The locale supplies the month name, the table only the order: 5 March 2024 gives "Mar 5,
    // 2024" for "en". A language not in the table gets day, month, year.
    const QLocale locale(language);
    return locale.toString(date.date(), formats.value(language, QStringLiteral("d MMM yyyy")));
}

QString AppServices::consentDate() const
{
    const auto date = Consent::date();
    return date ? mediumDate(*date, L10n::language()) : QString();
}

QString AppServices::lastReportDate() const
{
    const auto date = Telemetry::shared().lastSent();
    return date ? mediumDate(*date, L10n::language()) : QString();
}

void AppServices::withdrawConsent()
{
    Consent::withdraw();
}

void AppServices::open(const QUrl &url)
{
    // A handler set by the owner replaces the desktop's browser for every link opened here.
    if (openUrl)
        openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void AppServices::openPrivacy() { open(Links::privacy()); }
void AppServices::openWebsite() { open(Links::appPage()); }
void AppServices::openDownload() { open(Links::download()); }

QString AppServices::version() const
{
    return UpdateChecker::currentVersion();
}

QString AppServices::build() const
{
    return UpdateChecker::currentBuild();
}
