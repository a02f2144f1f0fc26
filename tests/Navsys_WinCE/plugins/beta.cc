// Test plug-in "Beta β": names itself but cannot start.
#include "NSObject.h"
#include "test_plugin.h"

#include <cstdio>

namespace {
const test_plugin::MappedNotice notice;
}

extern "C" int GetPluginName(char* buffer, int size) { return std::snprintf(buffer, size, "%s", "Beta \xCE\xB2"); }

extern "C" navsys::CObject* InitPlugin() {
    se_log_info("test plug-in Beta: InitPlugin");
    return nullptr;
}
