// Test plug-in "Alpha": names itself and starts a representation.
#include "NSPluginMgr.h"
#include "test_plugin.h"

#include <cstdio>

namespace {

// Built when the library is mapped and logs the file it came from.
const test_plugin::MappedNotice notice;

class AlphaRep : public navsys::CPluginRep {
public:
    ~AlphaRep() override { se_log_info("test plug-in Alpha: representation released"); }
    void onLoad() override {
        se_log_info("test plug-in Alpha: onLoad, handle %s", libraryHandle() ? "set" : "missing");
    }
};

}  // namespace

// Returns the full length of "Alpha" even if the buffer is shorter.
extern "C" int GetPluginName(char* buffer, int size) { return std::snprintf(buffer, size, "%s", "Alpha"); }

// Each call creates a new representation for the caller.
extern "C" navsys::CObject* InitPlugin() { return new AlphaRep(); }
