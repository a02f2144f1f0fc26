// Test plug-in without "GetPluginName": never listed.
#include "NSObject.h"
#include "test_plugin.h"

namespace {
const test_plugin::MappedNotice notice;
}

extern "C" navsys::CObject* InitPlugin() { return nullptr; }
