// Reads the offered versions out of an appcast as a stream of XML events, never as a tree.
// Qualified names are matched as written (sparkle:version), so another prefix is not recognised.
// Needs nothing but QtCore, so the fuzz target can build it alone.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVector>

namespace UpdateFeed {

struct Item {
    QString build; // sparkle:version
    QString shortVersion; // sparkle:shortVersionString, else the build
    bool operator==(const Item &) const = default;
};

// Never fails: a malformed document yields the items completed before the error.
QVector<Item> parse(QByteArrayView data);

} // namespace UpdateFeed
