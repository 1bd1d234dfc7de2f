/* A slow USB stick's medium: serves one real file as /disk.img and writes to it no faster than
 * a given rate, so a loop device on that file flushes at stick speed. On SIGUSR1 every request
 * hangs (the stick stops answering) until SIGUSR2. Without writeback_cache the kernel hands
 * each write through at once, so the throttle here is what the loop device sees.
 *   vornik-slowfs BACKING_FILE MOUNTPOINT BYTES_PER_SECOND [FUSE OPTIONS] */
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char image[] = "/disk.img";
static int backing = -1;
static double bytesPerSecond;
static volatile sig_atomic_t stalled;

/* The write throttle: the time until which the medium is busy with writes already accepted. */
static pthread_mutex_t busyLock = PTHREAD_MUTEX_INITIALIZER;
static struct timespec busyUntil;

static void stall(int signal)
{
    stalled = signal == SIGUSR1;
}

static int exiting(void)
{
    return fuse_session_exited(fuse_get_session(fuse_get_context()->fuse));
}

static void nap(void)
{
    const struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, NULL);
}

/* Polls rather than waits on a condition: a signal may land on any thread. Gives up once the
 * server is told to end, so a stalled request never keeps it from exiting. */
static int hangWhileStalled(void)
{
    while (stalled) {
        if (exiting())
            return -EIO;
        nap();
    }
    return 0;
}

static double seconds(const struct timespec *t)
{
    return (double)t->tv_sec + (double)t->tv_nsec / 1e9;
}

/* Books the medium for this many bytes after the writes before it, then sleeps until done:
 * concurrent writes queue up and a sustained stream runs at the rate. */
static void throttle(size_t bytes)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    pthread_mutex_lock(&busyLock);
    double done = seconds(&busyUntil) > seconds(&now) ? seconds(&busyUntil) : seconds(&now);
    done += (double)bytes / bytesPerSecond;
    busyUntil.tv_sec = (time_t)done;
    busyUntil.tv_nsec = (long)((done - (double)busyUntil.tv_sec) * 1e9);
    const struct timespec until = busyUntil;
    pthread_mutex_unlock(&busyLock);
    while (!exiting() && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }
}

static int slow_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    int res = hangWhileStalled();
    if (res)
        return res;
    if (strcmp(path, "/") == 0) {
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, image) != 0)
        return -ENOENT;
    if (fstat(backing, st) != 0)
        return -errno;
    st->st_ino = 2;
    return 0;
}

static int slow_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset; (void)fi; (void)flags;
    int res = hangWhileStalled();
    if (res)
        return res;
    if (strcmp(path, "/") != 0)
        return -ENOTDIR;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, image + 1, NULL, 0, 0);
    return 0;
}

static int slow_open(const char *path, struct fuse_file_info *fi)
{
    (void)fi;
    int res = hangWhileStalled();
    if (res)
        return res;
    return strcmp(path, image) == 0 ? 0 : -ENOENT;
}

static int slow_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    int res = hangWhileStalled();
    if (res)
        return res;
    const ssize_t got = pread(backing, buf, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int slow_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    int res = hangWhileStalled();
    if (res)
        return res;
    throttle(size);
    /* Stalled while it waited its turn: it hangs like the rest. */
    res = hangWhileStalled();
    if (res)
        return res;
    const ssize_t put = pwrite(backing, buf, size, offset);
    return put < 0 ? -errno : (int)put;
}

static int slow_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    int res = hangWhileStalled();
    if (res)
        return res;
    return ftruncate(backing, size) == 0 ? 0 : -errno;
}

static int slow_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    int res = hangWhileStalled();
    if (res)
        return res;
    return fstatvfs(backing, st) == 0 ? 0 : -errno;
}

/* The medium is only as durable as the host's page cache: a flush just has to be answered. */
static int slow_flush(const char *path, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    return hangWhileStalled();
}

static int slow_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
    (void)datasync;
    return slow_flush(path, fi);
}

static const struct fuse_operations operations = {
    .getattr = slow_getattr,
    .readdir = slow_readdir,
    .open = slow_open,
    .read = slow_read,
    .write = slow_write,
    .truncate = slow_truncate,
    .statfs = slow_statfs,
    .flush = slow_flush,
    .fsync = slow_fsync,
};

int main(int argc, char *argv[])
{
    if (argc < 4 || atof(argv[3]) <= 0) {
        fprintf(stderr, "usage: %s BACKING_FILE MOUNTPOINT BYTES_PER_SECOND [FUSE OPTIONS]\n", argv[0]);
        return 2;
    }
    backing = open(argv[1], O_RDWR | O_CLOEXEC);
    if (backing < 0) {
        perror(argv[1]);
        return 1;
    }
    bytesPerSecond = atof(argv[3]);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = stall;
    sigaction(SIGUSR1, &action, NULL);
    sigaction(SIGUSR2, &action, NULL);

    /* fuse_main takes the mount point and its own options; the file and the rate are ours. */
    char **fuseArgv = calloc((size_t)argc, sizeof *fuseArgv);
    int fuseArgc = 0;
    fuseArgv[fuseArgc++] = argv[0];
    fuseArgv[fuseArgc++] = argv[2];
    for (int i = 4; i < argc; ++i)
        fuseArgv[fuseArgc++] = argv[i];
    const int res = fuse_main(fuseArgc, fuseArgv, &operations, NULL);
    free(fuseArgv);
    close(backing);
    return res;
}
