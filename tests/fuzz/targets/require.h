// The fuzz targets' property check: a broken property names its file and line before the abort
// that libFuzzer reports.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void require(bool condition, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "%s:%d: property does not hold\n", file, line);
    std::abort();
}
