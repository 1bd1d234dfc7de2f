// vornik-probe MOUNTPOINT: asks one volume about itself and prints the answer on one line.
// The lister runs it as a child process: when the volume's file system never answers, only
// this process is stuck in the kernel, and the program that asked can still end.
#include "../rawprobe.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fputs("usage: vornik-probe MOUNTPOINT\n", stderr);
        return 2;
    }
    const std::string line = encodeProbe(probeVolume(argv[1]));
    return write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
}
