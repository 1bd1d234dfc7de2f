// One row of the holders page: the processes of one application, a shell inside a terminal, or
// all processes of one name outside any application, with what they hold and whether they are a
// system service.
#pragma once

#include "processref.h"
#include "systemrole.h"

#include <QList>
#include <QString>
#include <optional>

struct HolderGroup {
    QString key;                       // application id, "shell:" and a pid, bundle path, or "proc:" and the process name
    QString displayName;
    std::optional<QString> bundlePath; // absent for a "proc:" group
    QList<ProcessRef> processes;       // ascending by pid, never empty
    QList<QString> paths;              // distinct, ascending, never empty
    std::optional<SystemRole> role;    // absent for an ordinary application
    std::optional<QString> appId = std::nullopt; // the application's id (for a shell: its terminal's)
    std::optional<QString> icon = std::nullopt;  // from its desktop entry: a theme name or an absolute file

    QString id() const { return key; }
    QList<qint32> pids() const
    {
        QList<qint32> pids;
        pids.reserve(processes.size());
        for (const ProcessRef &process : processes)
            pids.append(process.pid);
        return pids;
    }
    // Only ordinary applications are offered for quitting.
    bool canQuit() const { return !role.has_value(); }
    int fileCount() const { return int(paths.size()); }
    QString samplePath() const { return paths.isEmpty() ? QString() : paths.first(); }

    bool operator==(const HolderGroup &) const = default;
};
