// The hosts the update feed may reach. They are settings of the build (VORNIK_WEB_HOST,
// VORNIK_DOWNLOAD_HOST), so no host name is fixed in the source.
#include "updates/updatefeed.h"

namespace UpdateFeed {

QUrl appcastURL()
{
    static const QUrl url(QStringLiteral("https://" VORNIK_WEB_HOST "/vornik/appcast.xml"));
    return url;
}

QSet<QString> allowedHosts()
{
    static const QSet<QString> hosts { QStringLiteral(VORNIK_WEB_HOST), QStringLiteral(VORNIK_DOWNLOAD_HOST) };
    return hosts;
}

} // namespace UpdateFeed
