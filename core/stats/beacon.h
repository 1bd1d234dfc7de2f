// The weekly statistics beacon: one JSON document with the application's version, a pseudonymous
// machine identifier, the system version, the language, the integrity result and the usage
// counts, signed with HMAC-SHA-256. Stateless functions; scheduling and consent live elsewhere.
#pragma once

#include "stats/usagecounter.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <optional>

enum class CopyState { genuine, modifiedApp };

namespace CopyStates {
QString rawValue(CopyState state); // "genuine", "modified-app"
std::optional<CopyState> fromRawValue(QStringView raw);
} // namespace CopyStates

struct BeaconPayload {
    qint64 v = 1;
    QString app;
    QString version;
    QString build;
    CopyState state = CopyState::genuine;
    QString tier;
    QString mid;
    QString os;
    QString lang;
    qint64 flags = 0;
    qint64 ts = 0;
    QString nonce;
    std::optional<QMap<QString, qint64>> use;
    std::optional<qint64> days;
    bool operator==(const BeaconPayload &) const = default;
};

namespace Beacon {

inline constexpr qint64 interval = 604800; // seconds: one week
inline constexpr int timeoutMs = 20000;
inline constexpr qint64 maxDays = 31;
inline const QByteArray signatureHeader = QByteArrayLiteral("X-VK-Sig");
inline const QString machineSalt = QStringLiteral("qx-lor");

// https://<statistics host>/v1/ping; the host is a setting of the build.
QUrl endpoint();

// The signing key: VORNIK_BEACON_KEY from the environment, else the key file named by the
// build; 64 hexadecimal digits either way. Nothing without a valid 32-byte key.
std::optional<QByteArray> sharedSecret();
std::optional<QByteArray> parseKey(QByteArrayView text); // 64 hex digits, white space around allowed

BeaconPayload payload(CopyState state, const QString &machineID, const QString &version, const QString &build,
    const QString &os, const QString &lang, const std::optional<UsageCounter::Snapshot> &usage, const QDateTime &now);

// Compact JSON, keys in byte order, "/" written as "\/", absent optionals left out. Fails only
// for text that has no UTF-8 form (a lone surrogate).
std::optional<QByteArray> body(const BeaconPayload &payload);
// Accepts exactly the payload's keys with their types; every field but use and days is required.
std::optional<BeaconPayload> decode(QByteArrayView json);

struct Request {
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
};
Request request(const QByteArray &body, const QByteArray &key, const QUrl &url = endpoint());

// HMAC-SHA-256 of the exact body bytes as 64 lowercase hexadecimal digits.
QString sign(QByteArrayView body, QByteArrayView key);
// The first 12 bytes of SHA-256(salt + "|" + value) as 24 lowercase hexadecimal digits.
QString hash(const QString &value, const QString &salt);

// True without a previous send, a week or more after it, or when the clock stands before it.
bool due(const std::optional<QDateTime> &lastSent, const QDateTime &now);

} // namespace Beacon
