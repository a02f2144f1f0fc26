// The registered classes of the application against the table of names:
// every row must be registered as written (name, base, creatable), and
// every registered name must have a row, so a class that was forgotten in
// the build, misspelled or given the wrong base shows here. A subsystem that
// adds registered classes adds their rows.

#include "NSClassRegistry.h"
#include "NSObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace navsys_test {

struct SRegistration {
    const char* name;
    const char* base;  // null only for the root
    bool creatable;
};

const SRegistration kRegistrations[] = {
    // Object model, events and state machines.
    {"navsys.object", nullptr, false},
    {"navsys.eventhandler", "navsys.object", false},
    {"navsys.event", "navsys.object", false},
    {"navsys.fsm", "navsys.eventhandler", false},
    {"navsys.fsmstate", "navsys.object", false},
    {"navsys.state.nop", "navsys.fsmstate", true},
    {"navsys.state.finit", "navsys.fsmstate", true},
    // Frames, drawers, screen states and machines.
    {"navsys.frame", "navsys.object", true},
    {"navsys.frame.root", "navsys.frame", true},
    {"navsys.drawer", "navsys.object", false},
    {"navsys.state.frame", "navsys.fsmstate", false},
    {"navsys.fsm.frame", "navsys.fsm", false},
    {"navsys.event.showframe", "navsys.event", true},
    // Root activity.
    {"navsys.event.activateroot", "navsys.event", true},
    {"navsys.event.deactivateroot", "navsys.event", true},
    {"navsys.event.suspendrootactivity", "navsys.event", true},
    {"navsys.event.resumerootactivity", "navsys.event", true},
    // Input.
    {"navsys.event.mouse", "navsys.event", true},
    {"navsys.event.keyboard", "navsys.event", true},
    {"navsys.event.joystick", "navsys.event", true},
    // The application object and its events.
    {"navsys.eventhandler.baseapp", "navsys.eventhandler", false},
    {"navsys.event.closeapp", "navsys.event", true},
    {"navsys.event.showapp", "navsys.event", true},
    {"navsys.event.changeroot", "navsys.event", true},
    {"navsys.event.settings.back", "navsys.event", true},
    {"navsys.event.screensize", "navsys.event", true},
    {"navsys.event.screensizeopen", "navsys.event", true},
    {"navsys.event.selectdeviceopen", "navsys.event", true},
    {"navsys.event.finit", "navsys.event", true},
    {"navsys.event.capture_screen", "navsys.event", true},
    // Plug-ins.
    {"navsys.pluginrep", "navsys.object", false},
};

// Classes the tests register for themselves.
bool isTestName(const char* name)
{
    return std::strncmp(name, "navsys.test.", 12) == 0;
}

TEST(RegisteredClasses, EveryRowIsRegisteredWithItsBaseAndKind)
{
    std::set<std::string> seen;
    for (const SRegistration& row : kRegistrations) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(seen.insert(row.name).second) << "row listed twice";
        const navsys::CClassInfo* info = navsys::findClassInfo(row.name);
        ASSERT_NE(info, nullptr) << "not registered";
        EXPECT_STREQ(info->getName(), row.name);
        EXPECT_EQ(info->getBaseCount(), row.base ? 1 : 0);
        const navsys::CClassInfo* base = info->getBase(0);
        EXPECT_STREQ(base ? base->getName() : nullptr, row.base);
        if (row.base) {
            EXPECT_EQ(base, navsys::findClassInfo(row.base)) << "base record not the registered one";
        }
        EXPECT_EQ(!info->isAbstract(), row.creatable);

        const navsys::TObjRef<navsys::CObject> object(navsys::BuildByName(row.name));
        EXPECT_EQ(object.isValid(), row.creatable);
        if (object.isValid()) {
            EXPECT_TRUE(object->isA(info));
            EXPECT_EQ(object->refCount(), 1);
        }
    }
}

TEST(RegisteredClasses, EveryRegisteredNameHasARow)
{
    std::set<std::string> rows;
    for (const SRegistration& row : kRegistrations)
        rows.insert(row.name);
    const navsys::CClassRegistry* registry = navsys::CClassRegistry::instance();
    ASSERT_NE(registry, nullptr);
    for (int i = 0; i < registry->count(); ++i) {
        const char* name = registry->at(i)->getName();
        if (!isTestName(name)) {
            EXPECT_EQ(rows.count(name), 1u) << name << " is registered but has no row";
        }
    }
}

TEST(RegisteredClasses, NamesAreCaseSensitive)
{
    EXPECT_NE(navsys::findClassInfo("navsys.event.mouse"), nullptr);
    EXPECT_EQ(navsys::findClassInfo("navsys.event.Mouse"), nullptr);
    EXPECT_EQ(navsys::BuildByName("NAVSYS.FRAME"), nullptr);
}

}  // namespace navsys_test
