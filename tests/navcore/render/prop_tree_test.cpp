/*
 * Checks how property files are read into Product_props: defaults survive a missing or empty file,
 * nested packets inherit values from their parent, values convert according to each field's type,
 * and the first conversion error stops reading with a message that names the key path. Every case
 * goes through read_props, which writes the text to a temporary default.props and returns the
 * message of any thrown exception, so one test can check both the error text and what
 * Product_props holds afterwards. ldp_file builds a one-record Layer display settings file from a
 * root object and its child nodes.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include "navcore_exceptions.h"
#include "../navcore_log_capture.h"
#include "navcore_prop_tree.h"
#include "temp_dir.h"

using navcore::Product_props;
using navcore::Rgba8;
using testing_support::Captured_log;
using testing_support::TempDir;

namespace {

// Reads text as "default.props"; returns the error text ("" on success).
std::string read_props(const std::string& text, Product_props& props) {
    TempDir dir;
    const std::string path = dir.write("default.props", text);
    // Any std::exception, including the conversion and assertion errors checked below, becomes the
    // returned text; an empty return means the reader threw nothing.
    try {
        navcore::read_json_properties_file(path, props);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A node is an array whose first element is the record's own object and whose second is an array
// of child nodes, each shaped the same way; the default children "[]" gives a root with none.
std::string ldp_file(const std::string& root_object, const std::string& children = "[]") {
    return "[{\"Layer display settings\": [" + root_object + ", " + children + "]}]";
}

}  // namespace

TEST(ProductProps, MissingFileKeepsEveryDefault) {
    TempDir dir;
    Product_props props;
    std::string props_path = "unchanged";
    Captured_log log;
    EXPECT_FALSE(navcore::read_product_props(dir.file("default.props"), props, props_path));
    // On failure the out path is left exactly as it was passed in.
    EXPECT_EQ(props_path, "unchanged");
    EXPECT_EQ(log.count("read_product_props(): 'unable-to-open-file-error"), 1);
    EXPECT_EQ(props.system.language.get(), "ru_RU");
    EXPECT_EQ(props.display_mode.render_poll_func_freq.get(), 100);
    EXPECT_EQ(props.display_mode.map_background_color.get(), Rgba8(255, 255, 255, 255));
    EXPECT_EQ(props.display_mode.screen_dpi.get(), 192.0f);
    EXPECT_EQ(props.layer_display.visible_scale.get().high, 1e12f);
}

// The five texts are a body behind a // comment, the same body after a UTF-8 byte order mark, an
// empty file, a file that is only a block comment, and a record with an unknown key, an empty
// child list and a stray third element; none is an error, and the two with no record keep ru_RU.
TEST(ProductProps, ByteOrderMarkCommentsAndEmptyFilesReadAsTheSameRecord) {
    const std::string body = "// styles\n[{\"System\": [{\"Language\": \"de_DE\"}]}]";
    const struct {
        std::string text;
        std::string language;
    } cases[] = {
        {body, "de_DE"},
        {"\xEF\xBB\xBF" + body, "de_DE"},
        {"", "ru_RU"},
        {"/* nothing */", "ru_RU"},
        {"[{\"System\": [{\"Language\": \"fr_FR\", \"Unknown key\": 1}, [], \"third\"]}]", "fr_FR"},
    };
    for (const auto& c : cases) {
        Product_props props;
        EXPECT_EQ(read_props(c.text, props), "") << c.text;
        EXPECT_EQ(props.system.language.get(), c.language) << c.text;
    }
}

TEST(ProductProps, ChildrenInheritSharedParentValuesAndOwnWhatTheyName) {
    Product_props props;
    Captured_log log;
    ASSERT_EQ(read_props(ldp_file("{\"Packet name\": \"root\", \"Line width\": \"2\","
                                  " \"Viewmodes\": [\" day_1 \"]}",
                                  "[[{\"Line color\": [1, 2, 3, 4]}, [[{}]]]]"),
                         props),
              "");
    const auto& root = props.layer_display;
    ASSERT_EQ(root.children.size(), 1u);
    const auto& child = *root.children[0];
    ASSERT_EQ(child.children.size(), 1u);
    const auto& grandchild = *child.children[0];

    // The child sets only Line color, so it owns that field and takes Line width and Packet name
    // from the root.
    EXPECT_TRUE(child.line_color.own());
    EXPECT_EQ(child.line_color.get(), Rgba8(1, 2, 3, 4));
    EXPECT_FALSE(child.line_width.own());
    // Inheriting means pointing at the parent's value object rather than holding a copy, which is
    // why the in-place assign below reaches both descendants.
    EXPECT_EQ(child.line_width.object(), root.line_width.object());
    EXPECT_EQ(child.packet_name.get(), "root");

    // Lists read from a record's own object are trimmed only in the copies its children make.
    EXPECT_EQ(root.viewmodes.get()[0], " day_1 ");
    EXPECT_EQ(child.viewmodes.get()[0], "day_1");
    EXPECT_EQ(grandchild.viewmodes.get()[0], "day_1");
    // Only one trim is logged although child and grandchild both hold the trimmed list.
    EXPECT_EQ(log.count("trim_whitespace(): replacing ' day_1 ' with 'day_1'"), 1);

    // An in-place change of the parent's own value is seen by every inheriting child.
    props.layer_display.line_width.assign("7");
    EXPECT_EQ(child.line_width.get(), "7");
    EXPECT_EQ(grandchild.line_width.get(), "7");
    // A child's own value leaves the parent alone.
    props.layer_display.children[0]->line_width.assign("9");
    EXPECT_EQ(root.line_width.get(), "7");
    EXPECT_EQ(grandchild.line_width.get(), "7");
}

// Unlike layer display packets, a child Product_props node does not take its parent's System
// values.
TEST(ProductProps, ChildProductPropsStartFromDefaults) {
    Product_props props;
    ASSERT_EQ(read_props("[{\"System\": [{\"Language\": \"de_DE\"}]}, [[{}]]]", props), "");
    ASSERT_EQ(props.children.size(), 1u);
    EXPECT_EQ(props.children[0]->system.language.get(), "ru_RU");
}

TEST(ProductProps, ValuesConvertByTheirFieldType) {
    struct Case {
        const char* json;
        void (*check)(const navcore::Layer_display_packet&);
    };
    // Strings take scalars such as true as text; a list needs an array, turns each element into
    // text, and is left empty by a plain string; ints truncate toward zero and take booleans;
    // among these cases booleans are false only for "" and []; a one-value range leaves high at 0;
    // a colour without alpha gets alpha 0, a channel of 256 reads as 0, and fractions and booleans
    // are truncated.
    const Case cases[] = {
        {"{\"Packet name\": true}", [](const auto& p) { EXPECT_EQ(p.packet_name.get(), "true"); }},
        {"{\"Layers\": \"roads\"}", [](const auto& p) { EXPECT_TRUE(p.layers.get().empty()); }},
        {"{\"Layers\": [\"a\", false]}",
         [](const auto& p) { EXPECT_EQ(p.layers.get(), (navcore::Text_list{"a", "false"})); }},
        {"{\"Packet rank\": -3.9}", [](const auto& p) { EXPECT_EQ(p.packet_rank.get(), -3); }},
        {"{\"Packet rank\": true}", [](const auto& p) { EXPECT_EQ(p.packet_rank.get(), 1); }},
        {"{\"LOD treshold\": 2.5}", [](const auto& p) { EXPECT_EQ(p.lod_treshold.get(), 2.5f); }},
        {"{\"Layer enabled\": \"\"}", [](const auto& p) { EXPECT_FALSE(p.layer_enabled.get()); }},
        {"{\"Layer enabled\": \"no\"}", [](const auto& p) { EXPECT_TRUE(p.layer_enabled.get()); }},
        {"{\"Layer enabled\": []}", [](const auto& p) { EXPECT_FALSE(p.layer_enabled.get()); }},
        {"{\"Layer enabled\": 0.5}", [](const auto& p) { EXPECT_TRUE(p.layer_enabled.get()); }},
        {"{\"Layer enabled\": null}", [](const auto& p) { EXPECT_TRUE(p.layer_enabled.get()); }},
        {"{\"Visible scale\": [100]}", [](const auto& p) {
             EXPECT_EQ(p.visible_scale.get().low, 100.0f);
             EXPECT_EQ(p.visible_scale.get().high, 0.0f);
         }},
        {"{\"Polygon body color\": [255, 0, 0]}",
         [](const auto& p) { EXPECT_EQ(p.polygon_body_color.get(), Rgba8(255, 0, 0, 0)); }},
        {"{\"Polygon body color\": [256, 0, 0, 255]}",
         [](const auto& p) { EXPECT_EQ(p.polygon_body_color.get(), Rgba8(0, 0, 0, 255)); }},
        {"{\"Polygon body color\": [1.9, true, 3, 4]}",
         [](const auto& p) { EXPECT_EQ(p.polygon_body_color.get(), Rgba8(1, 1, 3, 4)); }},
    };
    for (const Case& c : cases) {
        Product_props props;
        // ASSERT inside the loop ends the whole test at the first text that fails to read.
        ASSERT_EQ(read_props(ldp_file(c.json), props), "") << c.json;
        SCOPED_TRACE(c.json);
        c.check(props.layer_display);
    }
}

TEST(ProductProps, ConversionErrorsNameTheKeyPathAndKeepWhatWasRead) {
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"{\"Line width\": 2}", "Layer display settings/Line width: Value is not convertible to string."},
        {"{\"Packet rank\": \"1\"}", "Layer display settings/Packet rank: Value is not convertible to Int."},
        {"{\"Packet rank\": 1e12}", "Layer display settings/Packet rank: Value is out of Int range."},
        {"{\"LOD treshold\": [1]}", "Layer display settings/LOD treshold: Value is not convertible to float."},
        {"{\"Line color\": [-1, 0, 0, 0]}", "Layer display settings/Line color: Negative integer"},
        {"{\"Line color\": [\"red\", 0, 0, 0]}", "Layer display settings/Line color: Value is not convertible to UInt."},
        {"{\"Line color\": [5e10, 0, 0, 0]}", "Layer display settings/Line color: Value is out of UInt range."},
        {"{\"Line color\": {\"r\": 1}}", "Layer display settings/Line color: Value is not an array."},
        {"{\"Scales\": [\"a\", 1]}", "Layer display settings/Scales: Value is not convertible to float."},
        {"{\"Line texture\": {\"width\": -1}}", "Layer display settings/Line texture/width: Negative integer"},
        {"{\"Line texture\": {\"width\": 100000, \"height\": 100000}}",
         "Layer display settings/Line texture: Image is too large."},
        {"{\"Line texture\": 7}", "Layer display settings/Line texture: Value is not an object."},
    };
    for (const auto& c : cases) {
        Product_props props;
        // c.json + 1 skips the case's opening brace, so Packet name comes first and is read before
        // the bad key.
        const std::string error =
            read_props(ldp_file(std::string("{\"Packet name\": \"first\", ") + (c.json + 1),
                                "[[{\"Packet name\": \"child\"}]]"),
                       props);
        // Position 0 means the message starts with the key path; the rest of the text may add
        // detail.
        EXPECT_EQ(error.find(c.error), 0u) << c.json << " -> " << error;
        // Reading stops at the error: the value read before it stays, the child node after it is
        // never built, and no texture is kept.
        EXPECT_EQ(props.layer_display.packet_name.get(), "first") << c.json;
        EXPECT_TRUE(props.layer_display.children.empty()) << c.json;
        EXPECT_TRUE(props.layer_display.line_texture.get().empty()) << c.json;
    }
}

TEST(ProductProps, ErrorsInChildNodesNameTheirPosition) {
    Product_props props;
    const std::string error = read_props(
        "[{\"Display mode settings\": [{}, [[{}], [{\"Gamma value\": \"x\"}]]]}]", props);
    // The index counts child nodes from 0, so [1] is the second; the node that failed is still
    // added and keeps the default gamma of 1.0.
    EXPECT_EQ(error.find("Display mode settings[1]/Gamma value:"), 0u) << error;
    EXPECT_EQ(props.display_mode.children.size(), 2u);
    EXPECT_EQ(props.display_mode.children[1]->gamma_value.get(), 1.0f);
    // A node given as an object rather than an array fails at the key itself; props is reused here
    // and the check only needs the message to appear somewhere in the text.
    EXPECT_NE(read_props("[{\"System\": {\"Language\": 1}}]", props).find("System: Value is not an array."),
              std::string::npos);
}

TEST(ProductProps, ImagesDecodeBase64IntoPixelsAndRefuseOverlongData) {
    const struct {
        const char* data;
        const char* error;
        std::uint32_t first;
        std::uint32_t second;
    } cases[] = {
        {"AQIDBAUGBwg=", "", 0x04030201u, 0x08070605u},            // 8 bytes: both pixels
        {"AQIDBA==", "", 0x04030201u, 0u},                         // 4 bytes: second stays 0
        {"AQIDBAUGBwgJ", "Assertion \"p != buffer + buf_len\"", 0x04030201u, 0x08070605u},  // 9 bytes
        {"AQID*garbage", "", 0x00030201u, 0u},                     // stops at a non-alphabet character
    };
    for (const auto& c : cases) {
        Product_props props;
        const std::string error = read_props(
            ldp_file(std::string("{\"Point marker image\": {\"width\": 2, \"height\": 1, \"data\": \"") +
                     c.data + "\"}}"),
            props);
        // An empty expected error matches any text, so those cases rest on the pixel checks alone.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.data << " -> " << error;
        const navcore::Sr_img& image = props.layer_display.point_marker_image.get();
        // Width is 2 in every case, the overlong one included, so the image is sized from width
        // and height and its pixels are filled before the assertion is raised.
        ASSERT_EQ(image.m_width, 2u);
        EXPECT_EQ(image.data()[0], c.first) << c.data;
        EXPECT_EQ(image.data()[1], c.second) << c.data;
    }
}

// A truncated document is not reported as an error; the check only shows that a list nothing set
// keeps its empty default.
TEST(ProductProps, SyntaxErrorKeepsWhatTheReaderBuilt) {
    Product_props props;
    EXPECT_EQ(read_props("[{\"System\": [{\"Language\": \"de_DE\", ", props), "");
    EXPECT_EQ(props.display_mode.layer_order.get().size(), 0u);
}
