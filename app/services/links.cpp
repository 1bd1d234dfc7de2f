// Builds the three addresses from the build's host name.
#include "services/links.h"

#ifndef VORNIK_WEB_HOST
#error "VORNIK_WEB_HOST must be set by the build"
#endif

namespace {

QUrl onSite(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(VORNIK_WEB_HOST));
    url.setPath(path);
    return url;
}

} // namespace

namespace Links {

QUrl appPage()
{
    static const QUrl url = onSite(QStringLiteral("/vornik/"));
    return url;
}

QUrl privacy()
{
    static const QUrl url = onSite(QStringLiteral("/vornik/privacy.html"));
    return url;
}

QUrl download()
{
    return appPage();
}

} // namespace Links
