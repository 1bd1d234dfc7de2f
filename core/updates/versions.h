// Ordering of appcast build numbers and the choice of the newest newer item. QtCore only, so
// the fuzz target can build it alone.
#pragma once

#include "updates/feedparser.h"

#include <QStringView>
#include <QVector>
#include <optional>

namespace UpdateFeed {

// -1 when a is older than b, 0 when equal, 1 when newer; components compare numerically for
// any length, letters by length first and then character order.
int compare(QStringView a, QStringView b);

// The newest item whose build is newer than current; equal builds keep the earlier item.
std::optional<Item> newer(const QVector<Item> &items, QStringView current);

} // namespace UpdateFeed
