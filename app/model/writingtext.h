// The words for a drive's unwritten data, shared by its row and the tray's tooltip.
#pragma once

#include "modeltypes.h"

#include <QString>

namespace DriveWritingText {

// "412 MB not yet written", "Writing about 412 MB… about 2 min left", "Ejecting…" while writing
// without a figure, or nothing worth saying.
QString of(const DriveWriting &writing);

} // namespace DriveWritingText
