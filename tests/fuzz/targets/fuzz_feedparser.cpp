// Any bytes go through the appcast reader and the version picker. Besides crashes and leaks,
// the properties every result must keep are checked: no item without a build or display
// version, and an ordering that is reflexive and antisymmetric.
#include "require.h"
#include "updates/feedparser.h"
#include "updates/versions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVector<UpdateFeed::Item> items = UpdateFeed::parse(bytes);
    for (const UpdateFeed::Item &item : items) {
        require(!item.build.isEmpty() && !item.shortVersion.isEmpty());
        require(UpdateFeed::compare(item.build, item.build) == 0);
        require(
            UpdateFeed::compare(item.build, item.shortVersion) == -UpdateFeed::compare(item.shortVersion, item.build));
    }
    if (const auto best = UpdateFeed::newer(items, u"1.0")) {
        require(UpdateFeed::compare(best->build, u"1.0") == 1);
        for (const UpdateFeed::Item &item : items)
            require(UpdateFeed::compare(item.build, best->build) <= 0);
    }
    // The raw bytes as a version string exercise the comparison with arbitrary text.
    const QString text = QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 256)));
    require(UpdateFeed::compare(text, u"2.0.1") == -UpdateFeed::compare(u"2.0.1", text));
    return 0;
}
