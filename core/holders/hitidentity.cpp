/*
 * Attaches an application to each process hit. identify() selects each process in one shared
 * reader, origin() reads candidate ids from its cgroups or else its Flatpak data, and resolve()
 * settles on one id through chosenId() and applies the terminal rules.
 */
#include "hitidentity.h"

#include "pathstring.h"

namespace HitIdentity {
namespace {

std::optional<QString> chosenId(const std::optional<AppIdentities::UnitReading> &origin, const QString &executable,
                                const DesktopIndex &index)
{
    if (origin) {
        // The first candidate with an installed entry wins, even if an earlier one has none.
        for (const QString &id : origin->ids) {
            if (index.find(id))
                return id;
        }
        // Without any entry the first id is taken as it stands, unless the reading says it needs
        // one; then the executable has to decide.
        if (!origin->needsEntry && !origin->ids.isEmpty())
            return origin->ids.first();
    }
    return index.applicationRunning(executable);
}

} // namespace

std::optional<AppIdentities::UnitReading> origin(ProcessReader &reader)
{
    if (const auto cgroup = reader.controlGroups()) {
        for (const QByteArray &path : AppIdentities::systemdCgroups(*cgroup)) {
            if (auto reading = AppIdentities::applicationIds(path))
                return reading;
        }
    }
    if (const auto info = reader.flatpakInfo()) {
        if (auto id = AppIdentities::flatpakApplication(*info))
            return AppIdentities::UnitReading{{*id}};
    }
    return std::nullopt;
}

std::optional<AppIdentity> resolve(const std::optional<AppIdentities::UnitReading> &origin,
                                   const QString &executablePath, const QString &processName,
                                   const DesktopIndex &index)
{
    const auto id = chosenId(origin, executablePath, index);
    if (!id)
        return std::nullopt;
    const DesktopEntry *entry = index.find(*id);
    AppIdentity identity{*id, entry ? entry->name : QString(), entry ? entry->icon : std::nullopt};
    // Without an entry there are no categories to look at, so only the list of known ids can tell
    // a terminal.
    if (entry ? !DesktopEntries::isTerminal(*id, *entry) : !AppIdentities::isKnownTerminal(*id))
        return identity;
    // The process name stands in when the hit has no executable path.
    const QString program = executablePath.isEmpty() ? processName : HolderScanner::lastPathComponent(executablePath);
    if (AppIdentities::isShell(program)) {
        identity.shellInTerminal = true;
        return identity;
    }
    // An editor started from a terminal ends up in the terminal's scope, but is not what its entry
    // runs, so it gets no identity.
    if (index.runs(*id, executablePath))
        return identity;
    return std::nullopt;
}

void identify(QList<ProcessHit> &hits, ProcessTable &table, const DesktopIndex &index)
{
    // Avoids creating a reader when there is nothing to look up.
    if (hits.isEmpty())
        return;
    const std::unique_ptr<ProcessReader> reader = table.reader();
    for (ProcessHit &hit : hits) {
        // The origin is read only for a process still there; the executable's match needs none.
        const auto found = reader->select(hit.pid) ? origin(*reader) : std::nullopt;
        hit.app = resolve(found, hit.executablePath, hit.name, index);
    }
}

} // namespace HitIdentity
