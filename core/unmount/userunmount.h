// Unmounting as an ordinary user, where the kernel says EPERM: the setuid helpers decide what a
// user may release. A FUSE mount of the user's own (sshfs, rclone: user_id is theirs) goes
// through fusermount3; anything else through umount(8), which allows fstab entries marked
// "user" or "users" and refuses the rest with its own words.
#pragma once

#include "unmountoutcome.h"
#include "volumes/mountinfo.h"

#include <QByteArray>
#include <QList>
#include <sys/types.h>

namespace UserUnmount {

struct Command {
    QByteArray program;
    QList<QByteArray> arguments;
    bool operator==(const Command &) const = default;
};

// The helper that may unmount this entry for the user.
Command commandFor(const MountEntry &entry, uid_t uid, bool force);

// Runs the helper and waits for it: 0 and nothing, or its exit status and what it printed.
struct Answer {
    int status = 0;
    QString message;
};
Answer run(const Command &command);

// ok; "busy" in its words → busy; otherwise failed with EPERM and its message.
UnmountOutcome outcomeOf(const Answer &answer);

} // namespace UserUnmount
