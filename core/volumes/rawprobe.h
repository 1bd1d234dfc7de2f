// The part of the probe that asks the volume itself (its root's stat, statvfs, backup markers):
// plain system calls without Qt, shared by the probe helper process and the in-process probe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

struct RawProbe {
    std::optional<dev_t> device;
    std::optional<int64_t> total;
    std::optional<int64_t> used;
    bool isBackup = false;
};

RawProbe probeVolume(const char *mountPath);

// One line, "dev=… total=… used=… backup=0|1", fields left out when unknown.
std::string encodeProbe(const RawProbe &probe);
std::optional<RawProbe> decodeProbe(const std::string &line);
