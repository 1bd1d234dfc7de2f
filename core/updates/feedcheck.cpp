// Fetching the appcast: the host and scheme rules, a session that keeps nothing between
// requests, and the mapping of every HTTP answer to a result or a FeedError.
#include "updates/updatefeed.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace UpdateFeed {
namespace {

const QString loopback = QStringLiteral("127.0.0.1");
constexpr const char *tooLargeProperty = "vornikTooLarge";

// Cookies are neither sent nor accepted.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QNetworkRequest feedRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // A followed redirect would lead to a host nobody checked; it counts as a bad response.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("User-Agent", "Vornik");
    return request;
}

// Stops a body that grows past any sane appcast instead of holding it all in memory.
void capBody(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxBodyBytes) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
}

CheckOutcome evaluate(QNetworkReply &reply, const QString &currentBuild)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply.property(tooLargeProperty).toBool())
        return FeedError::badResponse;
    // An HTTP status other than 200 is a bad response even when Qt also reports an error (404).
    if (status.isValid() && status.toInt() != 200)
        return FeedError::badResponse;
    if (reply.error() != QNetworkReply::NoError)
        return FeedError::offline;
    if (!status.isValid())
        return FeedError::badResponse;
    const QVector<Item> items = parse(reply.readAll());
    if (items.isEmpty())
        return FeedError::badResponse;
    if (auto item = newer(items, currentBuild))
        return Result { Available { *item } };
    return Result { UpToDate {} };
}

} // namespace

std::optional<FeedError> refusal(const QUrl &url)
{
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty())
        return FeedError::notAllowed;
    if (host == loopback)
        return std::nullopt;
    if (!allowedHosts().contains(host) || url.scheme() != QLatin1String("https"))
        return FeedError::notAllowed;
    return std::nullopt;
}

QNetworkAccessManager *newSession(QObject *parent)
{
    auto *session = new QNetworkAccessManager(parent);
    session->setCookieJar(new NoCookies(session));
    session->setCache(nullptr);
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return session;
}

QCoro::Task<CheckOutcome> check(QString currentBuild, QUrl url, QNetworkAccessManager *session)
{
    if (const auto refused = refusal(url))
        co_return *refused;
    // The session owns the reply; should it go away during the wait, the pointer clears.
    QPointer<QNetworkReply> reply = session->get(feedRequest(url));
    capBody(reply);
    co_await reply.data();
    if (!reply)
        co_return FeedError::offline;
    const CheckOutcome outcome = evaluate(*reply, currentBuild);
    reply->deleteLater();
    co_return outcome;
}

} // namespace UpdateFeed
