/* A share whose server dies on cue: until SIGUSR1 it answers like a small share (a folder, a
 * file, a sub-folder); from then on every request (lookup, getattr, open, statfs, readdir, …)
 * hangs, as with a network share whose server went away. Mount it with entry_timeout=0 and
 * attr_timeout=0 so the kernel asks instead of answering from its cache. */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Set by the signal handler and tested by the request handlers; volatile makes each test read it
   again. Nothing sets it back to 0, so a dead share stays dead. */
static volatile sig_atomic_t dead;

static void die(int signal)
{
    (void)signal;
    dead = 1;
}

/* Each request handler below calls this first, before it looks at the path or fills in a result,
   so a dead share gives neither data nor an error. */
static void hangIfDead(void)
{
    /* pause() returns after any handled signal, a second SIGUSR1 for instance; without the loop
       that would let the request be answered. */
    while (dead)
        pause(); /* until the connection is aborted and the process ended */
}

static int isFolder(const char *path)
{
    return strcmp(path, "/") == 0 || strcmp(path, "/folder") == 0;
}

static const char contents[] = "remote contents\n";

static int share_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    hangIfDead();
    memset(st, 0, sizeof *st);
    if (isFolder(path)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/file.txt") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        /* sizeof counts the terminating NUL, which is not part of the file: 17 - 1 = 16 bytes.
           share_read() uses the same length. */
        st->st_size = sizeof contents - 1;
        return 0;
    }
    return -ENOENT;
}

static int share_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset; (void)fi; (void)flags;
    hangIfDead();
    if (!isFolder(path))
        return -ENOTDIR;
    /* An offset of 0 tells FUSE that the whole listing comes in one call, which is why the
       incoming offset can be ignored. "/folder" holds just the two dot entries. */
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    if (strcmp(path, "/") == 0) {
        fill(buf, "file.txt", NULL, 0, 0);
        fill(buf, "folder", NULL, 0, 0);
    }
    return 0;
}

static int share_open(const char *path, struct fuse_file_info *fi)
{
    (void)fi;
    hangIfDead();
    return strcmp(path, "/file.txt") == 0 ? 0 : -ENOENT;
}

static int share_opendir(const char *path, struct fuse_file_info *fi)
{
    (void)fi;
    hangIfDead();
    return isFolder(path) ? 0 : -ENOTDIR;
}

static int share_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    hangIfDead();
    /* This test has to come before the subtraction below, which is unsigned and would wrap round
       for an offset past the end. With 16 bytes of contents, a read of 4096 at offset 10 is cut to
       6 bytes, and one at offset 16 returns 0, the end of the file. */
    if (offset >= (off_t)(sizeof contents - 1))
        return 0;
    if (size > sizeof contents - 1 - (size_t)offset)
        size = sizeof contents - 1 - (size_t)offset;
    memcpy(buf, contents + offset, size);
    return (int)size;
}

static int share_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    hangIfDead();
    memset(st, 0, sizeof *st);
    /* 1024 blocks of 4096 bytes make a share of 4 MiB, half of it free. */
    st->f_bsize = st->f_frsize = 4096;
    st->f_blocks = 1024;
    st->f_bfree = st->f_bavail = 512;
    return 0;
}

/* The kernel sends a flush on each close() of a file, so closing one that was opened while the
   share was alive hangs too once it is dead. */
static int share_flush(const char *path, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    hangIfDead();
    return 0;
}

static int share_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
    (void)path; (void)datasync; (void)fi;
    hangIfDead();
    return 0;
}

static int share_access(const char *path, int mask)
{
    (void)mask;
    hangIfDead();
    /* Tells only whether the path exists; the mask is not looked at. */
    return isFolder(path) || strcmp(path, "/file.txt") == 0 ? 0 : -ENOENT;
}

static const struct fuse_operations operations = {
    .getattr = share_getattr,
    .readdir = share_readdir,
    .open = share_open,
    .opendir = share_opendir,
    .read = share_read,
    .statfs = share_statfs,
    .flush = share_flush,
    .fsync = share_fsync,
    .fsyncdir = share_fsync,
    .access = share_access,
};

int main(int argc, char *argv[])
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = die;
    /* Installed before fuse_main(), which does not return while the share is served. Without a
       handler SIGUSR1 would end the process, and requests would fail instead of hanging. */
    sigaction(SIGUSR1, &action, NULL);
    return fuse_main(argc, argv, &operations, NULL);
}
