// Linked into every program of the ThreadSanitizer tree (scripts/test --tsan), nowhere else.
// Qt's QProcess starts a child with clone(CLONE_VM | CLONE_VFORK); clang 14's ThreadSanitizer
// handles every clone as a fork, so the child's bookkeeping runs in the parent's own memory and
// the runtime aborts ("CHECK failed: ((!thr->slot)) != (0)"). This clone drops CLONE_VM for such
// a child: it gets a copy of the address space, as after fork(), which QProcess supports (a
// failed exec is reported through a pipe), and ThreadSanitizer's fork handling is then right.
#define _GNU_SOURCE
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

// ThreadSanitizer's own clone, which this definition replaces for the program's callers.
int __interceptor_clone(int (*fn)(void *), void *stack, int flags, void *arg, pid_t *parentTid, void *tls,
                        pid_t *childTid);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    // Threads (CLONE_THREAD needs CLONE_VM) are left alone; only vfork-like children are copied.
    if ((flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~CLONE_VM;
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
