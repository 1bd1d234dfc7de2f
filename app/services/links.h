// The web pages the application opens. The host is a setting of the build (VORNIK_WEB_HOST);
// only the paths are fixed here.
#pragma once

#include <QUrl>

namespace Links {

QUrl appPage();  // https://<host>/vornik/
QUrl privacy();  // https://<host>/vornik/privacy.html
QUrl download(); // the application page, where the downloads are

} // namespace Links
