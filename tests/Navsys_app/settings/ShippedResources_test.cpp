// The resources the build makes from data/resources, read as the navigator
// reads them from its application directory.

#include "NSAutoScale.h"
#include "NSImageLoader.h"
#include "NSImgResMgr.h"
#include "NSJsonFile.h"
#include "NSStrResMgr.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

using navsys::CFileSystem;
using navsys::CString;

// The fixture points the application directory at NAVSYS_APP_DIR for each test, in backslash form
// from systemPath. The managers then resolve "strres.db", "imgres.db" and "default.scales" against
// the built resources, and the destructor restores the earlier directory.
class ShippedResources : public ::testing::Test {
protected:
    // Saving in the initializer lets the destructor put the directory back even when a failed
    // assertion ends the test early.
    ShippedResources() : saved_(CFileSystem::instance().getAppDirectory()) {
        CFileSystem::instance().setAppDirectory(settings_test::systemPath(NAVSYS_APP_DIR));
    }
    ~ShippedResources() override { CFileSystem::instance().setAppDirectory(saved_); }

    // The language document's "Strings" object; its member names are the string keys. The document
    // pointer is dereferenced unchecked.
    static Json::Value strings(const navsys::SLanguageInfo& language) { return (*language.document)["Strings"]; }

private:
    navsys::CFilePath saved_;
};

TEST_F(ShippedResources, LanguagesComeRussianFirstWithEnglishAsTheFallbackAndTheSameKeys) {
    navsys::CStrResMgr texts;
    texts.init("strres.db");
    ASSERT_EQ(texts.getLanguageCount(), 2);
    EXPECT_EQ(CString("ru_RU"), texts.getLanguage(0)->localeId);
    EXPECT_EQ(CString("en_US"), texts.getLanguage(1)->localeId);
    EXPECT_EQ(CString("en_US"), texts.getFallbackLanguage()->localeId);
    // jsoncpp returns an object's member names in sorted key order, so equal lists mean both
    // languages define exactly the same keys.
    EXPECT_EQ(strings(*texts.getLanguage(0)).getMemberNames(), strings(*texts.getLanguage(1)).getMemberNames());
    EXPECT_GT(strings(*texts.getLanguage(1)).size(), 200u);
    // Lookups follow the selected language (index 1, en_US) and the "portrait" variant suffix, so
    // the expected texts are the English ones.
    texts.selectLanguage(1);
    texts.setVariantSuffix("portrait");
    EXPECT_EQ(CString("Internet"), navsys::CStrRes(texts, "T_ID_CONNECTION_SETTING").c_str());
    EXPECT_EQ(CString("Back"), navsys::CStrRes(texts, "T_ID_BACK").c_str());
}

TEST_F(ShippedResources, EveryImageDecodesAndEveryLanguageHasItsFlag) {
    navsys::CImgResMgr images;
    images.open("imgres.db");
    ASSERT_TRUE(images.isOpen());
    // The raw connection reads FileNames straight from the file by its POSIX path, independent of
    // the image manager.
    settings_test::RawDb raw(std::string(NAVSYS_APP_DIR) + "/imgres.db");
    const settings_test::Rows rows = raw.rows("SELECT intid, filename FROM FileNames");
    ASSERT_GE(rows.size(), 9u);
    for (const auto& row : rows) {
        navsys::CScreenImage picture;
        // Each stored filename is turned to backslash form and decoded as PNG; a failure message
        // names its intid and file.
        picture.loadFile(settings_test::systemPath(row[1]).c_str(), navsys::CScreenImage::kindPng);
        EXPECT_FALSE(picture.isEmpty()) << row[0] << " " << row[1];
    }
    // Language index i maps to intid 210001 + i, and exactly one FileNames row must carry it.
    for (int language = 0; language < 2; ++language)
        EXPECT_EQ(raw.value("SELECT count(*) FROM FileNames WHERE intid=" + std::to_string(210001 + language)), "1");
}

// Both curves come from named sections of the one scales file and must report 5 and 4 from
// count().
TEST_F(ShippedResources, TheShippedScalesGiveBothCurves) {
    navsys::CNavParamsCalcBezier scales;
    navsys::CBezierSplineLimited curve2D;
    navsys::CBezierSplineLimited curve3D;
    EXPECT_TRUE(scales.loadCurve("default.scales", "AutoScale2D", curve2D));
    EXPECT_TRUE(scales.loadCurve("default.scales", "AutoScale3D", curve3D));
    EXPECT_EQ(curve2D.count(), 5);
    EXPECT_EQ(curve3D.count(), 4);
}

}  // namespace
