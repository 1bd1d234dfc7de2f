/* A process that holds something in one particular way, then waits to be killed. It prints
 * "ready" once it holds it, so a test can scan at once. Used by the holder tests and bench/.
 *   open FILE | map FILE | cwd DIR | chroot DIR | threadcwd DIR | leaderexit FILE | wait */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static const char *argument;

static void ready(void)
{
    fputs("ready\n", stdout);
    fflush(stdout);
}

static void *threadInOwnDirectory(void *unused)
{
    (void)unused;
    /* Its own file-system context, so its working directory differs from the process's. */
    if (unshare(CLONE_FS) != 0 || chdir(argument) != 0)
        _exit(3);
    ready();
    for (;;)
        pause();
}

static void *threadHoldingFile(void *unused)
{
    (void)unused;
    if (open(argument, O_RDONLY) < 0)
        _exit(3);
    sleep(1); /* let the main thread exit first */
    ready();
    for (;;)
        pause();
}

static int holdMapping(void)
{
    const int fd = open(argument, O_RDONLY);
    void *map = fd < 0 ? MAP_FAILED : mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 3;
    close(fd); /* only the mapping holds it now */
    return 0;
}

static int holdRoot(void)
{
    /* Root pinned to the directory, working directory back outside it: only the root holds. */
    const int outside = open("/", O_RDONLY | O_DIRECTORY);
    if (outside < 0 || chroot(argument) != 0 || fchdir(outside) != 0)
        return 3;
    close(outside);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *mode = argv[1];
    argument = argc > 2 ? argv[2] : "";
    pthread_t thread;
    int failed = 0;
    if (strcmp(mode, "open") == 0)
        failed = open(argument, O_RDONLY) < 0;
    else if (strcmp(mode, "map") == 0)
        failed = holdMapping();
    else if (strcmp(mode, "cwd") == 0)
        failed = chdir(argument) != 0;
    else if (strcmp(mode, "chroot") == 0)
        failed = holdRoot();
    else if (strcmp(mode, "threadcwd") == 0)
        return pthread_create(&thread, NULL, threadInOwnDirectory, NULL) == 0 ? (pthread_join(thread, NULL), 0) : 3;
    else if (strcmp(mode, "leaderexit") == 0) {
        if (pthread_create(&thread, NULL, threadHoldingFile, NULL) != 0)
            return 3;
        pthread_exit(NULL);
    } else if (strcmp(mode, "wait") != 0)
        return 2;
    if (failed)
        return 3;
    ready();
    for (;;)
        pause();
}
