// Styled path storage, the accumulating sink and its styled traversal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navcore_render_manager.h"
#include "navcore_render_sink.h"

using navcore::Accumulating_sink;
using navcore::Styled_path_storage;

namespace {

// Exposes the traversal: each sub-path is named by the x of its move_to.
class Probe_sink : public Accumulating_sink {
public:
    // Drawing does nothing, so only storage and traversal are exercised.
    void render(const std::atomic<bool>*) override {}

    std::vector<std::string> traverse() {
        // The index is built first, then traversal starts, and vertices are pulled until the stop
        // command.
        update_path_index();
        start_styled_traversal();
        std::vector<std::string> out;
        double x = 0, y = 0;
        // Each command word carries both a command byte and a style byte; a vertex is recorded as
        // M or L, its integer x, and its style.
        for (unsigned cmd; !agg::is_stop(navcore::command_byte(cmd = next_styled_vertex(&x, &y)));)
            out.push_back((agg::is_move_to(navcore::command_byte(cmd)) ? "M" : "L") + std::to_string(int(x)) +
                          "/" + std::to_string(navcore::style_byte(cmd)));
        return out;
    }
    std::size_t index_size() const { return path_index_.size(); }
    const std::vector<std::uint32_t>& attributes() const { return attributes_; }
    void reset() { reset_paths(); }
};

// Sub-paths of two vertices each: move_to at x = start, line_to at x = start + 1.
Styled_path_storage sub_paths(const std::vector<std::pair<int, unsigned>>& starts_and_styles) {
    Styled_path_storage path;
    for (const auto& [start, style] : starts_and_styles) {
        path.add_styled_vertex(start, 0, agg::path_cmd_move_to, style);
        path.add_styled_vertex(start + 1, 0, agg::path_cmd_line_to, style);
    }
    return path;
}

}  // namespace

TEST(StyledPathStorage, KeepsTheWholeCommandWordAcrossBlocks) {
    Styled_path_storage path;
    for (unsigned i = 0; i < 600; ++i)
        path.add_styled_vertex(i + 0.25, -double(i), i ? agg::path_cmd_line_to : agg::path_cmd_move_to, i & 0xFF);
    ASSERT_EQ(path.total_vertices(), 600u);
    double x = 0, y = 0;
    const unsigned cmd = path.vertices().vertex(513, &x, &y);
    EXPECT_EQ(navcore::command_byte(cmd), unsigned(agg::path_cmd_line_to));
    EXPECT_EQ(navcore::style_byte(cmd), 1u);
    EXPECT_FLOAT_EQ(x, 513.25f);
    EXPECT_FLOAT_EQ(y, -513.0f);
    path.remove_all();
    EXPECT_EQ(path.total_vertices(), 0u);
    // After remove_all, a rewound path yields the stop command at once.
    path.rewind(0);
    EXPECT_TRUE(agg::is_stop(path.vertex(&x, &y)));
}

TEST(StyledPathStorage, ClosesAPolygonAfterStyledVertices) {
    Styled_path_storage path;
    path.add_styled_vertex(0, 0, agg::path_cmd_move_to, 0x21);
    path.add_styled_vertex(5, 0, agg::path_cmd_line_to, 0x21);
    path.close_polygon();
    // close_polygon adds a third vertex whose command byte is a close.
    ASSERT_EQ(path.total_vertices(), 3u);
    EXPECT_TRUE(agg::is_close(navcore::command_byte(path.vertices().command(2))));
}

TEST(AccumulatingSink, StartsEmptyAndCollectsAttributesOnlyWhenNonZero) {
    Probe_sink sink;
    EXPECT_TRUE(sink.empty());
    EXPECT_FALSE(sink.has_shifted_paths());
    Styled_path_storage point;
    point.move_to(3, 4);
    // Attribute 0 is not recorded, and 42 is.
    sink.add_point_path(point, 7, 0);
    sink.add_point_path(point, 7, 42);
    EXPECT_FALSE(sink.empty());
    EXPECT_EQ(sink.attributes(), std::vector<std::uint32_t>{42});
    // clear empties the paths but keeps the collected attributes.
    sink.clear();
    EXPECT_TRUE(sink.empty());
    EXPECT_EQ(sink.attributes(), std::vector<std::uint32_t>{42});
}

TEST(AccumulatingSink, UnstyledPathsAreTraversedInStorageOrderWithoutIndex) {
    Probe_sink sink;
    Styled_path_storage path = sub_paths({{10, 0}, {20, 0}});
    // With every style 0, sub-paths come back in storage order and no index is built.
    sink.add_area_path(path, 0);
    EXPECT_EQ(sink.traverse(), (std::vector<std::string>{"M10/0", "L11/0", "M20/0", "L21/0"}));
    EXPECT_EQ(sink.index_size(), 0u);
}

TEST(AccumulatingSink, StyledTraversalSortsSubPathsByStyleAndKeepsEqualOnesInOrder) {
    Probe_sink sink;
    Styled_path_storage path = sub_paths({{10, 0x21}, {20, 0}, {30, 0x12}, {40, 3}, {50, 0}});
    sink.add_line_path(path, 0);
    // The order is by style value, 0, 3, 0x12 (18), 0x21 (33), and the two style-0 sub-paths keep
    // their insertion order, 20 before 50.
    EXPECT_EQ(sink.traverse(), (std::vector<std::string>{"M20/0", "L21/0", "M50/0", "L51/0", "M40/3", "L41/3",
                                                         "M30/18", "L31/18", "M10/33", "L11/33"}));
    // The index holds one entry per sub-path, and reset clears it along with the paths.
    EXPECT_EQ(sink.index_size(), 5u);
    sink.reset();
    EXPECT_TRUE(sink.empty());
    EXPECT_EQ(sink.index_size(), 0u);
}

TEST(NullSink, HoldsNothing) {
    navcore::Null_sink sink;
    Styled_path_storage path = sub_paths({{1, 0}});
    // Null_sink accepts a path yet stays empty and has nothing to draw.
    sink.add_line_path(path, 0);
    sink.render(nullptr);
    EXPECT_TRUE(sink.empty());
    EXPECT_FALSE(sink.has_shifted_paths());
}

namespace {

// Sets red to 1.0, green to 2.0, blue to -0.5 and halves alpha.
class Saturating_transform : public navcore::Color_transform {
public:
    // Each channel is pushed outside the 0 to 1 range, or in alpha's case scaled, to test
    // saturation.
    void transform(float& r, float& g, float& b, float& a) const override {
        r = 1.0f;
        g = 2.0f;
        b = -0.5f;
        a /= 2;
    }
};

}  // namespace

TEST(SinkColours, TransformedChannelsSaturateAndPremultiplyScalesByAlpha) {
    const navcore::shared_ptr<navcore::Color_transform> transform(new Saturating_transform());
    const navcore::Rgba8 c = navcore::apply_color_transform(navcore::Rgba8(10, 20, 30, 255), transform);
    // 1.0 gives 255, 2.0 saturates to 255, -0.5 saturates to 0, and alpha 255 halved gives 128.
    EXPECT_EQ(c, navcore::Rgba8(255, 255, 0, 128));
    // The expected values are each channel times alpha over 256, truncated: 0xFF * 0x80 / 256 =
    // 0x7F and 0x10 * 0x80 / 256 = 0x08.
    EXPECT_EQ(navcore::Rgba8(0xFF, 0x10, 0, 0x80).premultiplied(), navcore::Rgba8(0x7F, 0x08, 0, 0x80));
    // With zero alpha, every channel becomes 0.
    EXPECT_EQ(navcore::Rgba8(0xFF, 0x10, 0, 0).premultiplied(), navcore::Rgba8(0, 0, 0, 0));
}
