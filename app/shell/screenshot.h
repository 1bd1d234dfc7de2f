// `vornik --screenshot FILE`: renders one page of the popover offscreen to a PNG and exits. The
// pages library renders it (Pages::renderScreenshot).
#pragma once

#include <QString>

struct ScreenshotRequest {
    QString file;
    QString page = QStringLiteral("drives");
    QString theme = QStringLiteral("light"); // light or dark
    bool demo = false;                       // the fixed demonstration machine, not this one
};

namespace Screenshot {

// Before the application object exists: the offscreen platform and a sharp 2× rendering.
void prepareEnvironment(const QString &language);

} // namespace Screenshot
