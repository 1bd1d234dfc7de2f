// The update feed: an appcast (RSS with the sparkle: vocabulary) fetched from an allowed host,
// read as a stream of XML events, and the newest offered build that is newer than the running one.
// It only reports; downloading and installing stay with the user.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVector>
#include <optional>
#include <variant>

#include "updates/feedparser.h"
#include "updates/versions.h"

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QObject;

namespace UpdateFeed {

struct Available {
    Item item;
    bool operator==(const Available &) const = default;
};
struct UpToDate {
    bool operator==(const UpToDate &) const = default;
};
using Result = std::variant<UpToDate, Available>;

enum class FeedError {
    offline, // the request failed: no connection, time-out, any transport error
    badResponse, // not HTTP status 200, or a document without any item
    notAllowed, // no host, a host outside the allowed set, or a scheme other than https
};

// What a check ends with: a result or the reason there is none.
using CheckOutcome = std::variant<Result, FeedError>;

inline constexpr int timeoutMs = 15000;
// A hostile or broken server could stream without end; no real appcast comes near this.
inline constexpr qint64 maxBodyBytes = 16 * 1024 * 1024;

// https://<web host>/vornik/appcast.xml; the hosts are settings of the build.
QUrl appcastURL();
QSet<QString> allowedHosts();

// Why the URL may not be fetched, or nothing when it may: an allowed host over https, or
// 127.0.0.1 with any scheme and port (the tests' local server).
std::optional<FeedError> refusal(const QUrl &url);

// A session without cache, cookie storage or credentials, that follows no redirect.
QNetworkAccessManager *newSession(QObject *parent);

// Fetches and evaluates the appcast. Suspends only while the request is in flight.
QCoro::Task<CheckOutcome> check(QString currentBuild, QUrl url, QNetworkAccessManager *session);

} // namespace UpdateFeed
