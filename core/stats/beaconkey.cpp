// Settings of the build and the installation for the beacon: the statistics host, and the signing
// key, which never lives in the source tree. VORNIK_STATS_HOST and VORNIK_BEACON_KEY_FILE come from
// the build; VORNIK_BEACON_KEY from the environment overrides the file.
#include "stats/beacon.h"

#include <QFile>

#ifndef VORNIK_STATS_HOST
#error "VORNIK_STATS_HOST must be set by the build"
#endif
#ifndef VORNIK_BEACON_KEY_FILE
#error "VORNIK_BEACON_KEY_FILE must be set by the build"
#endif

namespace Beacon {
namespace {

constexpr qsizetype keyBytes = 32;
constexpr qint64 maxKeyFileBytes = 4096; // a key file is 64 digits and perhaps a line break

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QUrl endpoint()
{
    static const QUrl url(QStringLiteral("https://" VORNIK_STATS_HOST "/v1/ping"));
    return url;
}

std::optional<QByteArray> parseKey(QByteArrayView text)
{
    const QByteArrayView digits = text.trimmed();
    if (digits.size() != 2 * keyBytes || !std::all_of(digits.begin(), digits.end(), isHexDigit))
        return std::nullopt;
    return QByteArray::fromHex(digits.toByteArray());
}

std::optional<QByteArray> sharedSecret()
{
    // Read on every call: the key is not kept in memory longer than one signature needs it.
    if (qEnvironmentVariableIsSet("VORNIK_BEACON_KEY"))
        return parseKey(qgetenv("VORNIK_BEACON_KEY"));
    QFile file(QStringLiteral(VORNIK_BEACON_KEY_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseKey(file.read(maxKeyFileBytes));
}

} // namespace Beacon
