/*
 * Tests brightness correction of colours and the colour scheme settings built on it. A
 * CColorSchemeSettings corrects each colour for its scheme id and level. Level 150 leaves colours
 * as they are, while lower and higher levels move the HSV value. CColorSettings owns the schemes
 * and passes one brightness level to the active scheme, and it tells its notifiers about changes.
 * Schemes are stored through a CProfile, and the tests read that database back directly with
 * RawDb.
 */
#include "NSColorSettings.h"

#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using navsys::CColorSchemeSettings;
using navsys::CColorSettings;
using navsys::CProfile;
using navsys::EColor;
using navsys::SColor;
using settings_test::RawDb;

constexpr float near = 1e-5f;

// Compares all four channels to within near and labels any failure with what.
void expectColor(const SColor& actual, const SColor& expected, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, near) << what;
    EXPECT_NEAR(actual.green, expected.green, near) << what;
    EXPECT_NEAR(actual.blue, expected.blue, near) << what;
    EXPECT_NEAR(actual.alpha, expected.alpha, near) << what;
}

// getCorrectedColor gives the same result as correction mode 1. At level 100, V 0.8 falls to
// 0.643137. At level 200, the day scheme (id 1) and the night scheme (id 2) push a dark colour in
// opposite directions. Mode 1 also scales a black colour's alpha (0.8 becomes 0.643137) and sets
// white's alpha to 1, while mode 0 keeps the input alpha.
TEST(ColorCorrection, FollowsTheLevelTheSchemeAndTheMode) {
    CProfile profile;
    const struct {
        const char* what;
        int level;
        int scheme;
        SColor in;
        SColor mode1;
        float mode0Alpha;
    } cases[] = {
        {"neutral level", 150, 1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1},
        {"dimmed V 0.8", 100, 1, {0.8f, 0.4f, 0.4f, 1}, {0.643137f, 0.384621f, 0.384621f, 1}, 1},
        {"black keeps V, fades in mode 1", 100, 1, {0, 0, 0, 0.8f}, {0, 0, 0, 0.643137f}, 0.8f},
        {"dark colour by day", 200, 1, {0.25f, 0.125f, 0.125f, 1}, {0.178571f, 0.071778f, 0.071778f, 1}, 1},
        {"dark colour by night", 200, 2, {0.25f, 0.125f, 0.125f, 1}, {0.321429f, 0.192226f, 0.192226f, 1}, 1},
        {"light grey by day", 200, 1, {0.9f, 0.9f, 0.9f, 1}, {0.941985f, 0.941985f, 0.941985f, 1}, 1},
        {"white", 200, 1, {1, 1, 1, 0.9f}, {0.99f, 0.99f, 0.99f, 1}, 0.9f},
        {"light colour by day", 200, 1, {0.8f, 0.4f, 0.4f, 1}, {0.867932f, 0.348875f, 0.348875f, 1}, 1},
    };
    for (const auto& c : cases) {
        // A fresh scheme per case, so one case's id and level cannot carry into the next.
        CColorSchemeSettings scheme(profile);
        scheme.setId(c.scheme);
        scheme.setLevel(static_cast<uint8_t>(c.level));
        expectColor(scheme.getCorrectedColor(c.in.red, c.in.green, c.in.blue, c.in.alpha), c.mode1, c.what);
        SColor mode0 = c.in;
        scheme.applyCorrection(mode0.red, mode0.green, mode0.blue, mode0.alpha, 0);
        EXPECT_NEAR(mode0.alpha, c.mode0Alpha, near) << c.what;
        // In mode 0, red stays at or below 0.99 whenever the level is not the neutral 150.
        EXPECT_LE(mode0.red, c.level == 150 ? 1.0f : 0.99f) << c.what;
    }
}

TEST(ColorCorrection, GreyConvertsWithoutHueOrSaturation) {
    float hue = -1, saturation = -1, value = -1;
    // With maximum equal to minimum, hue and saturation come out 0 instead of a division by zero.
    CColorSchemeSettings::rgbToHsv(0.5f, 0.5f, 0.5f, hue, saturation, value);
    EXPECT_EQ(hue, 0);
    EXPECT_EQ(saturation, 0);
    EXPECT_EQ(value, 0.5f);
    CColorSchemeSettings::rgbToHsv(1, 0, 0.5f, hue, saturation, value);  // red largest, g < b
    // Red is the largest channel, so hue = 60 × (g − b) / (max − min) = 60 × (−0.5) = −30, wrapped
    // to 330.
    EXPECT_NEAR(hue, 330, 1e-4);
}

using ColorSettingsTest = settings_test::ProfileFixture;

// A fresh profile creates schemes 1 and 2 with scheme 1 active. The night scheme overrides its
// panel text colour but keeps other defaults. After a save and a reload through a new CProfile,
// there are still exactly two schemes.
TEST_F(ColorSettingsTest, AFreshProfileGetsTheDayAndNightSchemesOnce) {
    {
        CColorSettings colors(profile);
        ASSERT_EQ(colors.getCount(), 2);
        EXPECT_EQ(colors.getActiveScheme()->getId(), 1);
        expectColor(colors.getActiveScheme()->getButtonTextColor(false), {0, 0, 0, 1}, "day text");
        expectColor(colors.getScheme(2)->getPanelTextColor(false), {0, 1, 1, 1}, "night panel text");
        expectColor(colors.getScheme(2)->getButtonTextColor(false), {1, 1, 1, 0.7f}, "night keeps defaults");
        EXPECT_FLOAT_EQ(colors.getActiveScheme()->getButtonFrameWidth(false), 0.15f);
        ASSERT_TRUE(profile.save());
    }
    RawDb raw(dbFile());
    EXPECT_EQ(raw.rows("SELECT Field0,Field1 FROM ColorSettings ORDER BY id"),
              (settings_test::Rows{{"1", "1"}, {"0", "2"}}));
    // The ColorSettings table has 86 columns.
    EXPECT_EQ(raw.value("SELECT count(*) FROM pragma_table_info('ColorSettings')"), "86");
    CProfile next;
    next.Init("settings.db");
    CColorSettings colors(next);
    EXPECT_EQ(colors.getCount(), 2);
    expectColor(colors.getScheme(2)->getPanelTextColor(false), {0, 1, 1, 1}, "stored night panel text");
}

// The setter stores the raw colour, and the getter answers it corrected for the current level. The
// route body colour comes back untouched at every level, including its alpha of -1.
TEST_F(ColorSettingsTest, GettersServeTheColourCorrectedForTheLevel) {
    CColorSettings colors(profile);
    colors.getActiveScheme()->setBackgroundColor(0.8f, 0.4f, 0.4f, 1);
    const struct {
        int level;
        SColor background;
    } cases[] = {{100, {0.643137f, 0.384621f, 0.384621f, 1}},
                 {150, {0.8f, 0.4f, 0.4f, 1}},
                 {200, {0.867932f, 0.348875f, 0.348875f, 1}}};
    for (const auto& c : cases) {
        colors.setBrightnessLevel(c.level);
        expectColor(colors.getActiveScheme()->getBackgroundColor(), c.background, std::to_string(c.level));
        expectColor(colors.getActiveScheme()->getRouteBodyColor(), {1, 0.62f, 0.25f, -1}, "route colours stay");
    }
}

TEST_F(ColorSettingsTest, AFreshSchemeAtLevel255IsCorrectedAtItsFirstRead) {
    CColorSettings colors(profile);
    colors.setBrightnessLevel(255);
    // Scheme 7 does not exist yet, so it is created on request and takes the current level, 255.
    CColorSchemeSettings* fresh = colors.getScheme(7);
    EXPECT_EQ(fresh->getLevel(), 255);
    expectColor(fresh->getBackgroundColor(), {0, 0, 0, 0.847059f}, "corrected, not the raw default");
}

TEST_F(ColorSettingsTest, ASetterCachesTheUncorrectedColourUntilTheLevelChanges) {
    CColorSettings colors(profile);
    colors.setBrightnessLevel(100);
    CColorSchemeSettings* day = colors.getActiveScheme();
    // The first read fills the cache, so the test shows that the setter replaces a cached value.
    day->getHazeColor();
    day->setHazeColor(0.8f, 0.4f, 0.4f, 1);
    expectColor(day->getHazeColor(), {0.8f, 0.4f, 0.4f, 1}, "uncorrected");
    // Only a level change drops the cached raw value. Going back to 100 afterwards then yields the
    // corrected colour.
    colors.setBrightnessLevel(101);
    EXPECT_LT(day->getHazeColor().red, 0.8f);
    colors.setBrightnessLevel(100);
    expectColor(day->getHazeColor(), {0.643137f, 0.384621f, 0.384621f, 1}, "corrected again");
}

class Recorder : public CColorSettings::INotifier {
public:
    explicit Recorder(CColorSettings& colors) : colors_(colors) {}
    // Records the active scheme's id and level as they are when the notification arrives.
    void onColorChanged() override {
        seen.push_back(std::to_string(colors_.getActiveScheme()->getId()) + "@" +
                       std::to_string(colors_.getActiveScheme()->getLevel()));
    }
    std::vector<std::string> seen;

private:
    CColorSettings& colors_;
};

TEST_F(ColorSettingsTest, TheNightSwitchKeepsTheLevelAndTellsTheListenersFirst) {
    CColorSettings colors(profile);
    Recorder recorder(colors);
    colors.addNotifier(&recorder);
    colors.setBrightnessLevel(100);
    // A repeated level of 100 sends nothing, hence only three entries in seen.
    colors.setBrightnessLevel(100);  // unchanged: nobody told
    // The listener hears 2@150: listeners are told while the new scheme still has its own level,
    // and only then is the level 100 carried over.
    colors.selectScheme(2);
    EXPECT_EQ(colors.getActiveScheme()->getId(), 2);
    EXPECT_EQ(colors.getActiveScheme()->getLevel(), 100);
    colors.selectScheme(2);  // already active
    colors.selectScheme(1);
    EXPECT_EQ(colors.getActiveScheme()->getLevel(), 100);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"1@100", "2@150", "1@100"}));
    // After removal, a real level change (to 120) reaches no one.
    colors.removeNotifier(&recorder);
    colors.setBrightnessLevel(120);
    EXPECT_EQ(recorder.seen.size(), 3u);
}

TEST_F(ColorSettingsTest, TheRenderThreadCorrectsWhileSchemesAndLevelsChange) {
    CColorSettings colors(profile);
    std::atomic<bool> done{false};
    std::atomic<int> outOfRange{0};
    // The render thread corrects the same colour nonstop while the main thread cycles through
    // levels 0..255 and both schemes. It counts any channel outside 0..1 or any changed alpha.
    std::thread render([&] {
        while (!done.load()) {
            float r = 0.8f, g = 0.4f, b = 0.4f, a = 1;
            colors.correctColor(r, g, b, a);
            if (r < 0 || r > 1 || g < 0 || g > 1 || b < 0 || b > 1 || a != 1)
                ++outOfRange;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        colors.setBrightnessLevel(i % 256);
        colors.selectScheme(i % 2 ? 2 : 1);
        colors.getActiveScheme()->getBackgroundColor();
    }
    done = true;
    render.join();
    EXPECT_EQ(outOfRange.load(), 0);
}

}  // namespace
