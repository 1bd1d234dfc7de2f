/*
 * Gathers volumes that share a group key into drives, and gives a drive its title and hash.
 * Grouping creates a drive only together with its first volume, so the title can read the first
 * one unchecked; after the sort that is the first by name.
 */
#include "drive.h"

#include "naturalcompare.h"

#include <QHash>

#include <algorithm>

QString Drive::title() const
{
    const Volume &first = volumes.first();
    if (volumes.size() == 1)
        return first.name;
    const QString model = first.deviceName.value_or(QString()).trimmed();
    return model.isEmpty() ? first.name : model;
}

QList<Drive> Drive::group(const QList<Volume> &volumes)
{
    QList<Drive> drives;
    // Holds positions, not pointers, because appending to the list may move its drives.
    QHash<QString, qsizetype> indexOfKey;
    for (const Volume &volume : volumes) {
        const QString key = volume.groupKey();
        auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.cend()) {
            found = indexOfKey.insert(key, drives.size());
            drives.append(Drive{key, {}});
        }
        drives[*found].volumes.append(volume);
    }
    for (Drive &drive : drives) {
        std::stable_sort(drive.volumes.begin(), drive.volumes.end(), [](const Volume &a, const Volume &b) {
            return NaturalCompare::compare(a.name, b.name) < 0;
        });
    }
    return drives;
}

size_t qHash(const Drive &drive, size_t seed)
{
    seed = qHashMulti(seed, drive.key, drive.volumes.size());
    // The order of volumes counts here, as it does in the defaulted equality.
    for (const Volume &volume : drive.volumes)
        seed = qHashMulti(seed, qHash(volume));
    return seed;
}
