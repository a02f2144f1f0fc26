#pragma once
// Shared by the test plug-ins: logs, when the library is mapped, the file it
// was mapped from, so a test can tell which libraries were loaded at all.

#include "navcore_log.h"

#include <dlfcn.h>

namespace test_plugin {

inline void marker() {}

struct MappedNotice {
    MappedNotice() {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&marker), &info);
        se_log_info("test plug-in mapped from %s", info.dli_fname ? info.dli_fname : "?");
    }
};

}  // namespace test_plugin
