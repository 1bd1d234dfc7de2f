/* A file system that never answers statfs: stands in for a dead network share in tests.
 * Everything else answers at once (an empty root directory), so only the probe hangs. */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int hung_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
}

static int hung_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset; (void)fi; (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    return 0;
}

static int hung_statfs(const char *path, struct statvfs *st)
{
    (void)path; (void)st;
    for (;;)
        pause(); /* until the connection is aborted and the process ended */
    return 0;
}

static const struct fuse_operations operations = {
    .getattr = hung_getattr,
    .readdir = hung_readdir,
    .statfs = hung_statfs,
};

int main(int argc, char *argv[])
{
    return fuse_main(argc, argv, &operations, NULL);
}
