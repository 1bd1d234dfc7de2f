// What the kernel holds on a volume's or disk's behalf, in words for a terminal.
#include "commands.h"

#include "holders/systemholds.h"

namespace Commands {

// Puts one hold into words, choosing by its kind which of path, device, container and pid to
// mention. The holders and eject commands indent the text and print it through TerminalText, which
// does the escaping; the values go in raw here.
QString systemHoldText(const SystemHold &hold)
{
    switch (hold.kind) {
    case SystemHold::Kind::nestedMount:
        return QStringLiteral("%1 is mounted inside it (%2)").arg(hold.path, hold.device);
    // The device is a bare name such as loop0 in this case, hence the added /dev/.
    case SystemHold::Kind::diskImage:
        return QStringLiteral("the disk image %1 on it is attached as /dev/%2").arg(hold.path, hold.device);
    case SystemHold::Kind::swapFile:
        return QStringLiteral("the swap file %1 on it is in use (an administrator can turn it off with swapoff)").arg(hold.path);
    case SystemHold::Kind::swapPartition:
        return QStringLiteral("the swap partition %1 is in use (an administrator can turn it off with swapoff)").arg(hold.path);
    case SystemHold::Kind::encryptedMapping:
        return QStringLiteral("the encrypted volume %1 on %2 is unlocked").arg(hold.path, hold.container);
    case SystemHold::Kind::stackedDevice:
        return QStringLiteral("%1 (%2) is built on %3").arg(hold.path, hold.device, hold.container);
    case SystemHold::Kind::otherNamespace:
        return QStringLiteral("%1 (pid %2) keeps it mounted in a mount namespace of its own").arg(hold.path).arg(hold.pid.value_or(0));
    }
    // Reached for a kind without a case above.
    return {};
}

} // namespace Commands
