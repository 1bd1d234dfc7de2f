// Building, hashing, signing and scheduling rule of the beacon; the JSON form is in beaconjson.cpp.
#include "stats/beacon.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace CopyStates {

QString rawValue(CopyState state)
{
    return state == CopyState::modifiedApp ? QStringLiteral("modified-app") : QStringLiteral("genuine");
}

// Inverse of rawValue() with an exact comparison; decode() refuses a document whose state gives
// nothing here.
std::optional<CopyState> fromRawValue(QStringView raw)
{
    if (raw == u"genuine")
        return CopyState::genuine;
    if (raw == u"modified-app")
        return CopyState::modifiedApp;
    return std::nullopt;
}

} // namespace CopyStates

namespace Beacon {
namespace {

QString nonce()
{
    // QRandomGenerator::system() draws from the kernel's cryptographic source (getrandom).
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    // Twelve bytes are a multiple of three, so the Base64 text is 16 characters without "="
    // padding.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), 12).toBase64());
}

// Keeps only counts above zero whose key UsageEvents recognises, so a stray key in the stored
// usage never reaches the beacon.
QMap<QString, qint64> knownCounts(const QMap<QString, qint64> &use)
{
    QMap<QString, qint64> known;
    for (auto it = use.cbegin(); it != use.cend(); ++it) {
        if (it.value() > 0 && UsageEvents::fromRawValue(it.key()))
            known.insert(it.key(), it.value());
    }
    return known;
}

} // namespace

// Without usage, `use` and `days` stay unset and body() leaves both out. With usage but no known
// counts, `use` is an empty map and is still written as an empty object.
BeaconPayload payload(CopyState state, const QString &machineID, const QString &version, const QString &build,
    const QString &os, const QString &lang, const std::optional<UsageCounter::Snapshot> &usage, const QDateTime &now)
{
    BeaconPayload p;
    p.nonce = nonce();
    if (usage) {
        p.use = knownCounts(usage->use);
        p.days = std::min<qint64>(usage->days.size(), maxDays);
    }
    // The machine identifier enters the payload only as a salted, shortened hash.
    p.mid = hash(machineID, machineSalt);
    p.ts = now.toMSecsSinceEpoch() / 1000; // integer division cuts toward zero
    p.v = 1;
    p.app = QStringLiteral("vornik");
    p.tier = QStringLiteral("free");
    p.state = state;
    p.version = version;
    p.build = build;
    p.os = os;
    p.lang = lang;
    p.flags = state == CopyState::modifiedApp ? 1 : 0;
    return p;
}

Request request(const QByteArray &body, const QByteArray &key, const QUrl &url)
{
    QNetworkRequest r(url);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setTransferTimeout(timeoutMs);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The signature covers exactly these body bytes, so the body must be sent as it is; encoding
    // it again could change the bytes and invalidate the signature.
    r.setRawHeader(signatureHeader, sign(body, key).toLatin1());
    return Request { r, QByteArrayLiteral("POST"), body };
}

QString sign(QByteArrayView body, QByteArrayView key)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key.toByteArray());
    mac.addData(body.data(), body.size());
    return QString::fromLatin1(mac.result().toHex());
}

QString hash(const QString &value, const QString &salt)
{
    const QByteArray digest = QCryptographicHash::hash((salt + u'|' + value).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex());
}

// Works in milliseconds: 604800 seconds become 604800000, and one millisecond less is not yet due.
// A negative difference means the clock was set back; without that test, a send recorded under a
// clock running far ahead would block the beacon until real time caught up.
bool due(const std::optional<QDateTime> &lastSent, const QDateTime &now)
{
    if (!lastSent)
        return true;
    const qint64 elapsedMs = lastSent->msecsTo(now);
    return elapsedMs < 0 || elapsedMs >= interval * 1000;
}

} // namespace Beacon
