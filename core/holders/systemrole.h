// The kinds of system service that may hold a volume, recognised from a process name and its
// executable path. A process without a role is an ordinary application the user may quit.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class SystemRole { spotlight, timeMachine, photos, fsevents, quickLook, finder, versions, kernel, otherSystem };

namespace SystemRoles {

inline constexpr std::array<SystemRole, 9> allCases{
    SystemRole::spotlight, SystemRole::timeMachine, SystemRole::photos,  SystemRole::fsevents,   SystemRole::quickLook,
    SystemRole::finder,    SystemRole::versions,    SystemRole::kernel, SystemRole::otherSystem};

QString rawValue(SystemRole role);
// Exact, case-sensitive: "Spotlight" is no role.
std::optional<SystemRole> fromRawValue(QStringView raw);

// `name` is the bundle name without ".app" for a process inside an application bundle, the
// process name otherwise. Pure; any thread.
std::optional<SystemRole> classify(const QString &name, const QString &executablePath);

} // namespace SystemRoles
