/*
 * Tests and reads the same open descriptor, so the type checked belongs to the file the bytes come
 * from.
 */
#include "regularfile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

QByteArray readUpTo(int fd, qsizetype limit)
{
    struct stat info {};
    QByteArray bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(limit);
        qsizetype used = 0;
        for (ssize_t got; used < limit; used += got) {
            got = ::read(fd, bytes.data() + used, size_t(limit - used));
            if (got < 0 && errno == EINTR)
                got = 0;
            else if (got <= 0)
                break;
        }
        // Drops the unfilled tail: a 100-byte file read with a limit of 4096 ends up 100 bytes
        // long.
        bytes.truncate(used);
    }
    close(fd);
    return bytes;
}

} // namespace RegularFile
