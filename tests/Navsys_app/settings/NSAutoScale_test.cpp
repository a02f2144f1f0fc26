/*
 * Tests of the auto-scale curves: the built-in 2D and 3D speed-to-scale curves, clamping of edited
 * knots, the order in which curves are loaded from custom.scales, then default.scales, then the
 * built-ins, and saving, resetting and failed writes. Each test runs in a fresh TempAppDirectory,
 * so files written by one test never reach another. Edits to a curve are made while holding
 * curvesLock, the same lock calc_scale checks. When that lock is busy, calc_scale answers 0
 * instead of waiting.
 */
#include "NSAutoScale.h"

#include "NSJsonFile.h"
#include "log_capture.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using navsys::CBezierSpline;
using navsys::CNavParamsCalcBezier;
using navsys::SBezierKnot;
using navsys::TPoint;
using settings_test::TempAppDirectory;

// A curve member of a scale file: knots as (x, y) points with control
// points 10 km/h to either side at the same height.
std::string curve(std::initializer_list<std::pair<double, double>> points) {
    // Builds "BezierPoint0", "BezierPoint1", … in input order. For {{0, 60}, {300, 600}},
    // BezierPoint0 has Backward x -10, Point x 0 and Forward x 10, all at y 60. Numbers are
    // written with std::to_string's six decimals.
    std::string text = "{";
    int index = 0;
    for (const auto& p : points) {
        const std::string x = std::to_string(p.first);
        const std::string y = std::to_string(p.second);
        const std::string name = "BezierPoint" + std::to_string(index);
        // The separator goes before every knot except the first, because index is still 0 only on
        // the first pass.
        text += std::string(index++ ? ", " : "") + "\"" + name + "\": {\"Backward\": {\"x\": " +
                std::to_string(p.first - 10) + ", \"y\": " + y + "}, \"Point\": {\"x\": " + x + ", \"y\": " + y +
                "}, \"Forward\": {\"x\": " + std::to_string(p.first + 10) + ", \"y\": " + y + "}}";
    }
    return text + "}";
}

int knotCount(const CBezierSpline& spline) {
    int count = 0;
    // Follows the knots' next links from first() until null, so an empty spline counts 0.
    for (const SBezierKnot* knot = spline.first(); knot; knot = knot->next)
        ++count;
    return count;
}

// The curves cover speeds from 0 up to, but not including, 300. Speeds of 300, 350 and -5 all
// answer 0 in both modes, while 299 still gives about 90100 in 2D.
TEST(AutoScale, BuiltInCurvesAnswerAtTheEndsAndNothingOutside) {
    TempAppDirectory app;
    CNavParamsCalcBezier scales;
    const struct {
        float speed;
        bool is3D;
        float scale;
        float within;
    } cases[] = {{0, false, 10000, 150},  {0, true, 5000, 150},  {62, false, 23400, 1000}, {299, false, 90100, 500},
                 {300, false, 0, 0},      {300, true, 0, 0},     {350, false, 0, 0},      {-5, true, 0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(scales.calc_scale(c.speed, c.is3D), c.scale, c.within) << c.speed << (c.is3D ? " 3D" : " 2D");
    // The built-in 2D curve has 5 knots and the 3D curve 4. Later tests use these counts to tell
    // when a mode fell back to the built-ins.
    EXPECT_EQ(knotCount(scales.get_autoscale_rule(false)), 5);
    EXPECT_EQ(knotCount(scales.get_autoscale_rule(true)), 4);
    EXPECT_NEAR(scales.calc_perspective(0), 0.314159f, 1e-5);
}

// limit moves a point into the mode's bounds and reports whether it moved. In 2D, (350, 2) becomes
// (300, 5) and (-1, 600000) becomes (0, 500000). In 3D, y 20000 is cut to 10000, so the 3D height
// limit is lower.
TEST(AutoScale, LimitsClampEditedPointsOfEachMode) {
    TempAppDirectory app;
    CNavParamsCalcBezier scales;
    const struct {
        bool is3D;
        TPoint<float> given;
        TPoint<float> kept;
        bool moved;
    } cases[] = {{false, {350, 2}, {300, 5}, true},     {false, {100, 100}, {100, 100}, false},
                 {false, {-1, 600000}, {0, 500000}, true}, {true, {10, 20000}, {10, 10000}, true}};
    for (const auto& c : cases) {
        TPoint<float> point = c.given;
        EXPECT_EQ(scales.get_autoscale_rule(c.is3D).limit(point), c.moved);
        EXPECT_EQ(point, c.kept) << c.given.x << "," << c.given.y;
    }
}

// Each mode picks its source on its own. In the first case, custom.scales gives 3D 2 knots while
// 2D falls to the shipped file's 3. A one-knot curve or an unparsable custom file is passed over.
// In the last case only BezierPoint2 and BezierPoint4 survive: BezierPoint0 lacks Backward and
// Forward, BezierPoint1 has a non-numeric x, BezierPoint3 is null, and BezierPoint6 is not
// counted.
TEST(AutoScale, EachModeTakesTheFirstSourceWithAWholeCurve) {
    const struct {
        const char* what;
        std::string custom;
        std::string shipped;
        int knots2D;
        int knots3D;
    } cases[] = {
        {"custom 3D only", "{\"AutoScale3D\": " + curve({{0, 60}, {300, 600}}) + "}",
         "{\"AutoScale2D\": " + curve({{0, 70}, {150, 80}, {300, 700}}) + "}", 3, 2},
        {"a single knot is no curve", "{\"AutoScale2D\": " + curve({{0, 60}}) + "}", "", 5, 4},
        {"unparsable custom file", "{\"AutoScale2D\": ", "{\"AutoScale3D\": " + curve({{0, 1}, {1, 2}, {300, 3}}) + "}",
         5, 3},
        {"a bad knot is skipped",
         R"({"AutoScale2D": {"BezierPoint0": {"Point": {"x": 0, "y": 1}},
                             "BezierPoint1": {"Backward": {"x": 0, "y": 1}, "Point": {"x": 0, "y": 1},
                                              "Forward": {"x": "fast", "y": 1}},
                             "BezierPoint2": {"Backward": {"x": 0, "y": 1}, "Point": {"x": 0, "y": 1},
                                              "Forward": {"x": 10, "y": 1}},
                             "BezierPoint3": null,
                             "BezierPoint4": {"Backward": {"x": 290, "y": 2}, "Point": {"x": 300, "y": 2},
                                              "Forward": {"x": 310, "y": 2}},
                             "BezierPoint6": {"Backward": {"x": 400, "y": 2}, "Point": {"x": 400, "y": 2},
                                              "Forward": {"x": 400, "y": 2}}}})",
         "", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppDirectory app;
        if (!c.custom.empty())
            app.write("custom.scales", c.custom);
        if (!c.shipped.empty())
            app.write("default.scales", "\xEF\xBB\xBF" + c.shipped);
        CNavParamsCalcBezier scales;
        // loadCurves answers true even when a mode ends up on the built-in curve.
        EXPECT_TRUE(scales.loadCurves());
        EXPECT_EQ(knotCount(scales.get_autoscale_rule(false)), c.knots2D);
        EXPECT_EQ(knotCount(scales.get_autoscale_rule(true)), c.knots3D);
    }
}

// The curve's y every 20 km/h, found to a tight tolerance.
std::vector<float> sample(const CBezierSpline& spline) {
    std::vector<float> values;
    // Fifteen samples, at 0, 20, … 280 km/h, all inside the range the curves cover.
    for (float x = 0; x < 300; x += 20) {
        TPoint<float> point(x, 0);
        // Given x, findParameter fills in the matching y to within 0.001.
        spline.findParameter(point, 0.001f);
        values.push_back(point.y);
    }
    return values;
}

TEST(AutoScale, SavingTheTwoDCurveKeepsTheOtherMembersOfTheFile) {
    TempAppDirectory app;
    // The file holds a member the loader does not know plus a 3D curve, so saving 2D has to merge
    // into it rather than overwrite it. The 2D curve itself comes from the built-ins.
    app.write("custom.scales", "{\"Note\": \"mine\", \"AutoScale3D\": " + curve({{0, 60}, {300, 600}}) + "}");
    CNavParamsCalcBezier scales;
    const std::vector<float> before = sample(scales.get_autoscale_rule(false));
    {
        // Edits happen under curvesLock, the lock calc_scale also takes, so a reader never sees a
        // half-inserted knot.
        navsys::CCriticalSectionLock lock(scales.curvesLock());
        ASSERT_NE(scales.get_autoscale_rule(false).insertOnCurve(120, 1.0f), nullptr);
    }
    ASSERT_TRUE(scales.saveCurve(false));

    Json::Value root;
    ASSERT_TRUE(navsys::parseJson(testing_support::read_file(app.file("custom.scales")), root));
    EXPECT_EQ(root["Note"].asString(), "mine");
    EXPECT_EQ(root["AutoScale3D"]["BezierPoint1"]["Point"]["y"].asDouble(), 600.0);
    // The 5 built-in knots plus the inserted one.
    EXPECT_EQ(root["AutoScale2D"].size(), 6u);
    // After a save, the temporary file beside the target has no contents left.
    EXPECT_TRUE(testing_support::read_file(app.file("custom.scales.tmp")).empty());

    CNavParamsCalcBezier next;
    EXPECT_EQ(knotCount(next.get_autoscale_rule(false)), 6);
    const std::vector<float> after = sample(next.get_autoscale_rule(false));
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 0.5f) << i * 20 << " km/h";
}

TEST(AutoScale, ResetDeletesTheUsersCurvesAndReloads) {
    TempAppDirectory app;
    app.write("custom.scales", "{\"AutoScale2D\": " + curve({{0, 1}, {300, 2}}) + "}");
    CNavParamsCalcBezier scales;
    EXPECT_EQ(knotCount(scales.get_autoscale_rule(false)), 2);
    // Deletes custom.scales (stat then fails) and reloads, so 2D returns to the 5 built-in knots.
    scales.resetCurves();
    struct stat info;
    EXPECT_NE(stat(app.file("custom.scales").c_str(), &info), 0);
    EXPECT_EQ(knotCount(scales.get_autoscale_rule(false)), 5);
}

TEST(AutoScale, AFailedWriteAnswersFalseAndKeepsTheFile) {
    TempAppDirectory app;
    // A directory with the file's name makes writing the file fail.
    ASSERT_EQ(mkdir(app.file("custom.scales").c_str(), 0755), 0);  // cannot be replaced by a file
    CNavParamsCalcBezier scales;
    testing_support::LogCapture::instance().clear();
    EXPECT_FALSE(scales.saveCurve(true));
    // The failure is logged once with the mode name and res(0), and the curve in memory keeps its
    // 4 knots.
    EXPECT_EQ(testing_support::LogCapture::instance().count("AutoScale3D) res(0)"), 1u);
    EXPECT_EQ(knotCount(scales.get_autoscale_rule(true)), 4);
}

// The editor thread takes curvesLock and then sets held, and it keeps the lock until release is
// set. The main thread waits for held, so the zero answer is measured only while the lock is
// surely taken.
TEST(AutoScale, ABusyCurvesLockMakesCalcScaleAnswerZero) {
    TempAppDirectory app;
    CNavParamsCalcBezier scales;
    ASSERT_GT(scales.calc_scale(50, false), 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread editor([&] {
        navsys::CCriticalSectionLock lock(scales.curvesLock());
        std::unique_lock<std::mutex> state(mutex);
        held = true;
        changed.notify_all();
        changed.wait(state, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> state(mutex);
        changed.wait(state, [&] { return held; });
    }
    EXPECT_EQ(scales.calc_scale(50, false), 0);
    {
        std::lock_guard<std::mutex> state(mutex);
        // release is set under the mutex so the editor's wait predicate cannot miss it; the notify
        // follows after the guard is gone.
        release = true;
    }
    changed.notify_all();
    editor.join();
    // Once the lock is free again, calc_scale answers a scale again.
    EXPECT_GT(scales.calc_scale(50, false), 0);
}

}  // namespace
