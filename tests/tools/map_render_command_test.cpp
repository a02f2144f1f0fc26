// map_render as a program: usage, and the errors for bad arguments, a
// missing or unusable map, a missing or incomplete style and a picture that
// cannot be written; a view outside the map gives the background and a warning.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "map_render_png.h"
#include "render_options.h"
#include "temp_dir.h"
#include "tool_run.h"

using map_render::Parse_result;
using map_render::Render_options;
using testing_support::TempDir;
using tool_test::run_tool;

namespace {

// Both paths are built from NAVSYS_APP_DIR: the demo map sits in its maps folder and the default
// style sits beside that folder, the layout that default_style_path expects.
const std::string demo_map = std::string(NAVSYS_APP_DIR) + "/maps/monaco.ndb";
const std::string demo_style = std::string(NAVSYS_APP_DIR) + "/default.props";

// args is taken by value, so the program name can be put in front as argv[0] without changing the
// caller's list. The parser then fills options, and it fills error when it rejects the arguments.
Parse_result parse(std::vector<const char*> args, Render_options& options, std::string& error) {
    args.insert(args.begin(), "map_render");
    return map_render::parse_arguments(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

// One parse covers every view option. The two trailing file names become the map list in their
// order, and -o sets the output just as --output does below.
TEST(MapRenderArguments, ViewOptionsAreRead) {
    Render_options o;
    std::string error;
    ASSERT_EQ(parse({"--center", "43.7384,7.4246", "--scale", "1:5000", "--size", "640x360", "--rotation", "-30",
                     "--3d", "--tilt", "45", "--night", "--dpi", "160", "--style", "s.props", "-o", "out.png",
                     "a.ndb", "b.ndb"},
                    o, error),
              Parse_result::run)
        << error;
    EXPECT_TRUE(o.has_center);
    EXPECT_DOUBLE_EQ(o.lat, 43.7384);
    EXPECT_DOUBLE_EQ(o.lon, 7.4246);
    EXPECT_TRUE(o.has_scale);
    // --scale 1:5000 is stored as 5000, the N of 1:N.
    EXPECT_DOUBLE_EQ(o.scale, 5000);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_DOUBLE_EQ(o.rotation, -30);
    EXPECT_TRUE(o.perspective);
    EXPECT_DOUBLE_EQ(o.tilt, 45);
    EXPECT_TRUE(o.night);
    EXPECT_DOUBLE_EQ(o.dpi, 160);
    EXPECT_EQ(o.style, "s.props");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_EQ(o.maps, (std::vector<std::string>{"a.ndb", "b.ndb"}));
}

// Without --center or --scale both flags stay false, so the centre and scale are left to the map;
// the size defaults to 800x480. default_style_path goes from a map in app/maps to default.props in
// app, one folder above the map's folder.
TEST(MapRenderArguments, DefaultsLeaveCentreAndScaleToTheMap) {
    Render_options o;
    std::string error;
    ASSERT_EQ(parse({"--output", "x.png", "m.ndb"}, o, error), Parse_result::run);
    EXPECT_FALSE(o.has_center);
    EXPECT_FALSE(o.has_scale);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 480);
    EXPECT_FALSE(o.perspective);
    EXPECT_FALSE(o.night);
    EXPECT_EQ(map_render::default_style_path("/a/app/maps/m.ndb"), "/a/app/default.props");
}

// Each case must return usage_error with an error text that begins with the listed message. The
// cases include an option at the end with no value, latitude 91, trailing text after a number, an
// N without "1:", a fractional width, tilts at exactly 0 and 90, and nan for dpi.
TEST(MapRenderArguments, BadArgumentsNameWhatIsWrong) {
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"-o", "x.png"}, "no map database given"},
        {{"m.ndb"}, "no output picture given (--output FILE)"},
        {{"--bogus", "-o", "x.png", "m.ndb"}, "unknown option --bogus"},
        {{"m.ndb", "-o"}, "-o needs a value"},
        {{"-o", "x.png", "m.ndb", "--scale"}, "--scale needs a value"},
        {{"--center", "43.7", "-o", "x.png", "m.ndb"}, "--center needs LAT,LON"},
        {{"--center", "91,7", "-o", "x.png", "m.ndb"}, "--center needs LAT,LON"},
        {{"--center", "43.7,7.4x", "-o", "x.png", "m.ndb"}, "--center needs LAT,LON"},
        {{"--scale", "50", "-o", "x.png", "m.ndb"}, "--scale needs N of 1:N"},
        {{"--scale", "1:abc", "-o", "x.png", "m.ndb"}, "--scale needs N of 1:N"},
        {{"--size", "800", "-o", "x.png", "m.ndb"}, "--size needs WxH"},
        {{"--size", "800x8", "-o", "x.png", "m.ndb"}, "--size needs WxH"},
        {{"--size", "800.5x480", "-o", "x.png", "m.ndb"}, "--size needs WxH"},
        {{"--rotation", "north", "-o", "x.png", "m.ndb"}, "--rotation needs degrees"},
        {{"--tilt", "90", "-o", "x.png", "m.ndb"}, "--tilt needs degrees above 0 and below 90"},
        {{"--tilt", "0", "-o", "x.png", "m.ndb"}, "--tilt needs degrees above 0 and below 90"},
        {{"--dpi", "nan", "-o", "x.png", "m.ndb"}, "--dpi needs a number from 50 to 600"},
        {{"--style", "", "-o", "x.png", "m.ndb"}, "--style needs a file name"},
    };
    for (const auto& c : cases) {
        Render_options o;
        std::string error;
        EXPECT_EQ(parse(c.args, o, error), Parse_result::usage_error) << c.error;
        // compare(0, strlen, message) checks only the prefix, so the parser may add more text
        // after the listed message.
        EXPECT_EQ(error.compare(0, std::strlen(c.error), c.error), 0) << error;
    }
}

// Run as a program, --help exits 0 and prints usage text that mentions --night. Usage errors exit
// 2 and print the parser's message, prefixed with "map_render: " in the case with no arguments.
TEST(MapRenderCommand, HelpAndUsageErrors) {
    const tool_test::Tool_run help = run_tool(MAP_RENDER_PATH, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: map_render"), std::string::npos);
    EXPECT_NE(help.output.find("--night"), std::string::npos);
    const tool_test::Tool_run none = run_tool(MAP_RENDER_PATH, {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("map_render: no map database given"), std::string::npos);
    const tool_test::Tool_run bad = run_tool(MAP_RENDER_PATH, {"--size", "0x0", "-o", "x.png", demo_map});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--size needs WxH"), std::string::npos);
}

// File failures exit 1. Without --style the style is looked for beside the map's folder, so for a
// map in the temporary folder the expected name is default.props in that folder's parent. The
// day-only style defines view mode _1 only, so --night, which asks for night_1, fails.
TEST(MapRenderCommand, MissingOrUnusableFilesFailNamingTheFile) {
    TempDir dir;
    const std::string not_a_map = dir.write("notes.ndb", "these are not map pages\n");
    const std::string broken_style = dir.write("broken.props", "[{\"System\": [{\"Language\": 7}]}]");
    const std::string day_only = dir.write(
        "day.props", "[{\"Display mode settings\": [{}, [[{\"Packet name\": \"day\", \"Viewmodes\": [\"_1\"]}]]]}]");
    const std::string out = dir.file("out.png");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--style", demo_style, "-o", out, dir.file("missing.ndb")}, dir.file("missing.ndb") + ": no such map database"},
        {{"--style", demo_style, "-o", out, not_a_map}, not_a_map + ": not a map database"},
        {{"--style", demo_style, "-o", out, demo_map, not_a_map}, not_a_map + ": not a map database"},
        {{"--style", dir.file("none.props"), "-o", out, demo_map}, dir.file("none.props") + ": no such style file"},
        {{"-o", out, dir.file("elsewhere.ndb")},
         (std::filesystem::path(dir.path()).parent_path() / "default.props").string() + ": no such style file"},
        {{"--style", broken_style, "-o", out, demo_map}, broken_style + ": not a usable style file"},
        {{"--night", "--style", day_only, "-o", out, demo_map},
         day_only + ": the style has no display mode for the view mode \"night_1\""},
    };
    for (const auto& c : cases) {
        const tool_test::Tool_run run = run_tool(MAP_RENDER_PATH, c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // All cases share one output path, so a picture left behind by any case would also fail
        // every later check.
        EXPECT_FALSE(std::ifstream(out).good()) << "no picture after a failure";
    }
}

// A view centred far from the demo map still exits 0 with a warning and writes a 64x40 PNG of
// background colour, both by day and by night. --night goes first, before the other options, in
// the night run.
TEST(MapRenderCommand, ViewOutsideTheMapGivesTheBackgroundWithAWarning) {
    TempDir dir;
    for (const bool night : {false, true}) {
        const std::string out = dir.file(night ? "night.png" : "day.png");
        std::vector<std::string> args = {"--center", "48.8566,2.3522", "--scale", "5000", "--size", "64x40", "-o", out,
                                         demo_map};
        if (night)
            args.insert(args.begin(), "--night");
        const tool_test::Tool_run run = run_tool(MAP_RENDER_PATH, args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("warning: the view at 48.856600,2.352200 1:5000 lies outside every map"),
                  std::string::npos)
            << run.output;
        const tool_test::Read_png png = tool_test::read_png_rgba(out);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, 64u);
        EXPECT_EQ(png.height, 40u);
        // These are the expected background RGB values for each mode. The corner and centre pixels
        // are compared with a tolerance of 8 per channel.
        const std::vector<int> background = night ? std::vector<int>{24, 28, 34} : std::vector<int>{238, 234, 226};
        for (const auto& [x, y] : {std::pair{0u, 0u}, {32u, 20u}, {63u, 39u}})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(png.pixel(x, y)[c], background[c], 8) << "within the 5 or 6 bits of RGB565";
    }
}

// The output folder does not exist, so the run exits 1 and the message begins with the output
// path.
TEST(MapRenderCommand, UnwritablePictureFails) {
    TempDir dir;
    const tool_test::Tool_run run = run_tool(
        MAP_RENDER_PATH, {"--center", "0,0", "-o", dir.file("no/such/folder/x.png"), demo_map});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(dir.file("no/such/folder/x.png") + ": cannot write the PNG file"), std::string::npos)
        << run.output;
}
