// Renders one page of the popover, or the settings window, offscreen to a PNG, on a model whose
// preferences live in a temporary folder.
#pragma once

#include "screenshot.h"

// 0 on success; otherwise prints why and answers a non-zero exit status.
int renderScreenshot(const ScreenshotRequest &request);
