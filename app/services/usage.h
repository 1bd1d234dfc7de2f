// The process-wide usage counter over the application's preferences, and the one way the
// application records an event: only while the user has agreed to the statistics.
#pragma once

#include "stats/usagecounter.h"

namespace Usage {

// Created on first use over Prefs::shared(); lives as long as the process.
UsageCounter &counter();

// Records the event now when the consent level is at least 1; otherwise does nothing.
void record(UsageEvent event);

} // namespace Usage
