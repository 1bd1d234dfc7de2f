// The words for a drive's unwritten data, shared by its row and the tray's tooltip.
#pragma once

#include "modeltypes.h"

#include <QString>

namespace DriveWritingText {

// "412 MB not yet written", "Writing 412 MB… about 2 min left" ("up to" where the figure is the
// whole system's bound), "Ejecting…" while writing without a figure, or nothing worth saying.
QString of(const DriveWriting &writing);

} // namespace DriveWritingText
