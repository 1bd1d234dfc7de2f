/* A file system whose unmount never completes: it answers everything at once except the
 * kernel's final DESTROY request. Mounted as fuseblk (over a loop device), the kernel waits for
 * that answer inside umount2(), so the unmount call hangs until the connection is aborted.
 *   vornik-stuckfs -f -o blkdev,fsname=/dev/loopN MOUNTPOINT */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fuse.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int stuck_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
}

static int stuck_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    return 0;
}

static void stuck_destroy(void *data)
{
    (void)data;
    for (;;)
        pause();
}

static const struct fuse_operations operations = {
    .getattr = stuck_getattr,
    .readdir = stuck_readdir,
    .destroy = stuck_destroy,
};

int main(int argc, char *argv[])
{
    return fuse_main(argc, argv, &operations, NULL);
}
