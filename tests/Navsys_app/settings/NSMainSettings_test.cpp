/*
 * Tests the main settings kept in a profile: defaults, byte wrapping, the first save, reading back
 * through a new CProfile on the same settings.db, auto-scale bits, the perspective angle, mode
 * listeners and the map language resolver. The fixture gives each test a profile on a fresh
 * database that RawDb can read back directly.
 */
#include "NSMainSettings.h"

#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using navsys::CMainSettings;
using navsys::CProfile;
using navsys::CString;
using settings_test::RawDb;

using MainSettingsTest = settings_test::ProfileFixture;

TEST_F(MainSettingsTest, AFreshProfileAnswersTheDefaultsAndTheFirstSaveWritesAllNineteenFields) {
    CMainSettings settings(profile);
    EXPECT_EQ(settings.getVolume(), 255);
    EXPECT_EQ(settings.getTransparency(), 51);
    EXPECT_EQ(settings.getLanguage(), 0);
    EXPECT_FALSE(settings.isSoundOff());
    EXPECT_EQ(settings.getDayNightMode(), 2);
    EXPECT_EQ(settings.getBackground(), 0);
    EXPECT_EQ(settings.getDisplayMode(), 0);
    EXPECT_EQ(settings.getPerspective(), 198);
    EXPECT_EQ(settings.getBrightness(), 150);
    EXPECT_TRUE(settings.isAutoScale(true));
    EXPECT_TRUE(settings.isAutoScale(false));
    EXPECT_TRUE(settings.getInetKind().isEmpty());
    EXPECT_EQ(settings.getIconSet(), CString("Velmorantis 5"));
    EXPECT_EQ(settings.getTimeZoneOffset(), 14400);
    EXPECT_FALSE(settings.isTimeSync());
    EXPECT_FALSE(settings.hasTimeZone());
    // Nothing has been written yet, so isStored stays false until the profile is saved.
    EXPECT_FALSE(settings.isStored());

    settings.setBrightness(100);
    ASSERT_TRUE(profile.save());
    EXPECT_TRUE(settings.isStored());
    RawDb raw(dbFile());
    EXPECT_EQ(raw.value("SELECT count(*) FROM Profiles WHERE active=1"), "1");
    const settings_test::Rows rows = raw.rows("SELECT * FROM MainSettings");
    ASSERT_EQ(rows.size(), 1u);
    // The row holds two leading columns followed by the nineteen fields. The brightness set above
    // is stored as 100 in place of the default 150.
    const std::vector<std::string> expected = {"1",   "1", "255", "51", "0", "0", "2",  "0", "0",
                                               "198", "100", "3", "",  "",  "Velmorantis 5", "Default",
                                               "",    "",  "14400", "0", ""};
    EXPECT_EQ(rows[0], expected);
}

TEST_F(MainSettingsTest, ByteFieldsKeepTheLowEightBits) {
    CMainSettings settings(profile);
    const struct {
        int given;
        int stored;
    } cases[] = {{300, 44}, {256, 0}, {-1, 255}, {255, 255}, {0, 0}};
    for (const auto& c : cases) {
        settings.setVolume(c.given);
        settings.setPerspective(c.given);
        settings.setBrightness(c.given);
        EXPECT_EQ(settings.getVolume(), c.stored) << c.given;
        EXPECT_EQ(settings.getPerspective(), c.stored) << c.given;
        EXPECT_EQ(settings.getBrightness(), c.stored) << c.given;
    }
    settings.setVolume(300);
    ASSERT_TRUE(profile.save());
    RawDb raw(dbFile());
    // The wrapped value is what reaches the database.
    EXPECT_EQ(raw.value("SELECT Field0 FROM MainSettings"), "44");
}

TEST_F(MainSettingsTest, StoredValuesAreReadBackByTheNextStart) {
    {
        CMainSettings settings(profile);
        settings.setLanguage(3);
        settings.setSoundOff(true);
        settings.setInetKind("GPRS");
        settings.setTimeZoneName("Europe/Moscow");
        settings.setTimeSync(true);
        ASSERT_TRUE(profile.save());
    }
    CProfile next;
    next.Init("settings.db");
    CMainSettings settings(next);
    EXPECT_TRUE(settings.isStored());
    EXPECT_EQ(settings.getLanguage(), 3);
    EXPECT_TRUE(settings.isSoundOff());
    EXPECT_EQ(settings.getInetKind(), CString("GPRS"));
    // Storing a time zone name is what makes hasTimeZone true.
    EXPECT_TRUE(settings.hasTimeZone());
    EXPECT_TRUE(settings.isTimeSync());
}

TEST_F(MainSettingsTest, AutoScaleBitsSelectTheMode) {
    CMainSettings settings(profile);
    const struct {
        int bits;
        bool in3D;
        bool in2D;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        settings.setAutoScale(c.bits);
        EXPECT_EQ(settings.isAutoScale(true), c.in3D) << c.bits;
        EXPECT_EQ(settings.isAutoScale(false), c.in2D) << c.bits;
    }
}

TEST_F(MainSettingsTest, PerspectiveAngleRunsFromNineToSeventyTwoDegrees) {
    CMainSettings settings(profile);
    const struct {
        int slider;
        double degrees;
    } cases[] = {{0, 9.0}, {255, 72.0}, {198, 57.9176}};
    for (const auto& c : cases) {
        settings.setPerspective(c.slider);
        EXPECT_NEAR(settings.getPerspectiveAngle() * 180.0 / M_PI, c.degrees, 1e-3) << c.slider;
    }
}

class Listener : public navsys::IModeListener {
public:
    Listener(std::string name, std::string& journal) : name_(std::move(name)), journal_(journal) {}
    // Each call appends the listener's name, "d" or "v", and the mode to the shared journal.
    void dayNightModeChanged(int mode) override { journal_ += name_ + ":d" + std::to_string(mode) + " "; }
    void viewModeChanged(int mode) override { journal_ += name_ + ":v" + std::to_string(mode) + " "; }

private:
    std::string name_;
    std::string& journal_;
};

TEST_F(MainSettingsTest, ModeListenersHearEveryAssignmentNewestFirstAndCanLeave) {
    CMainSettings settings(profile);
    std::string journal;
    Listener first("a", journal);
    Listener second("b", journal);
    Listener stranger("x", journal);
    settings.addModeListener(&first);
    settings.addModeListener(&second);
    // A null listener is ignored.
    settings.addModeListener(nullptr);
    settings.setDayNightMode(2);  // the value it already has
    settings.setDisplayMode(1);
    // Listeners hear every assignment, including one that does not change the value, and the one
    // added last is told first.
    EXPECT_EQ(journal, "b:d2 a:d2 b:v1 a:v1 ");
    journal.clear();
    // Removing a listener that was never added does nothing.
    settings.removeModeListener(&stranger);
    settings.removeModeListener(&second);
    settings.setDisplayMode(0);
    EXPECT_EQ(journal, "a:v0 ");
}

int64_t s_resolved = 0;
int s_asked = 0;
// Counts its calls in s_asked and answers s_resolved.
int64_t resolveMapLanguage() {
    ++s_asked;
    return s_resolved;
}

TEST_F(MainSettingsTest, MapLanguageIdIsAskedForUntilAMapAnswers) {
    CMainSettings settings(profile);
    EXPECT_EQ(settings.getMapLanguageId(), 0);  // no resolver: no map
    CMainSettings::setMapLanguageResolver(resolveMapLanguage);
    EXPECT_EQ(settings.getMapLanguageId(), 0);
    EXPECT_EQ(settings.getMapLanguageId(), 0);
    // While the resolver answers 0, it is asked again on every call.
    EXPECT_EQ(s_asked, 2);
    s_resolved = 77;
    EXPECT_EQ(settings.getMapLanguageId(), 77);
    EXPECT_EQ(settings.getMapLanguageId(), 77);
    // Once it answers a non-zero id, the id is kept and the resolver is not asked again.
    EXPECT_EQ(s_asked, 3);
    // The resolver is static, so it is cleared here to stay out of other tests.
    CMainSettings::setMapLanguageResolver(nullptr);
}

}  // namespace
