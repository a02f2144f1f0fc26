/*
 * Checks start-up. Once installSettingsResources has run, CBaseApp::Create opens the process-wide
 * profile, image manager and string manager from a temporary app directory. One language file and
 * an image database with an empty FileNames table are written first. setTextVariant("portrait")
 * makes T_ID_BACK resolve to its "#portrait" text, and saveProfile writes a Profiles row.
 */
#include "NSSettingsResources.h"

#include "NSBaseApp.h"
#include "NSImgResMgr.h"
#include "NSProfile.h"
#include "NSStrResMgr.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

namespace {

// The application object's start-up opens the process-wide settings and
// resources through the registered service.
TEST(SettingsResources, TheApplicationStartUpOpensProfileTextsAndImages) {
    settings_test::TempAppDirectory app;
    app.write("langres/en.lang", R"({"Usage": "UI language", "Locale id": "en_US", "Language name": "English",
                                     "Strings": {"T_ID_BACK": "Back", "T_ID_BACK#portrait": "<"}})");
    settings_test::RawDb(app.file("imgres.db")).exec("CREATE TABLE FileNames (id INTEGER PRIMARY KEY, intid, filename)");
    navsys::installSettingsResources();
    navsys::CBaseApp::Create();
    EXPECT_TRUE(navsys::CProfile::instance().isOpen());
    EXPECT_TRUE(navsys::CImgResMgr::instance().isOpen());
    ASSERT_EQ(navsys::CStrResMgr::instance().getLanguageCount(), 1);
    navsys::CSettingsResources resources;
    resources.setTextVariant("portrait");
    EXPECT_EQ(navsys::CString("<"), navsys::CStrRes("T_ID_BACK").c_str());
    resources.saveProfile();
    EXPECT_FALSE(settings_test::RawDb(app.file("settings.db")).value("SELECT count(*) FROM Profiles").empty());
    navsys::CBaseApp::setResources(nullptr);
}

}  // namespace
