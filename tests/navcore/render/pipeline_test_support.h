#pragma once
// Shared pieces of the render pipeline tests: a sink that writes down the
// paths it is given, a render context over a square view with those sinks,
// and a map database in a temporary folder reached through the engine
// environment (pager and dataset tables), written with the map writer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_block_assembler.h"
#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_map_block_cache.h"
#include "navcore_pipeline_state.h"
#include "navcore_render_sink.h"
#include "navcore_sink_collection.h"
#include "navcore_store_pager.h"
#include "navcore_strings.h"
#include "path_record_writer.h"
#include "temp_dir.h"

namespace pipeline_test {

// One added path: "x,y cmd/style" per vertex (coordinates rounded), stop excluded.
using Path_text = std::vector<std::string>;

inline Path_text path_text(navcore::Styled_path_storage& path) {
    Path_text out;
    path.rewind(0);
    double x, y;
    unsigned command;
    while (navcore::command_byte(command = path.vertex(&x, &y)) != agg::path_cmd_stop)
        out.push_back(printf_to_string("%.0f,%.0f %x/%x", x, y, navcore::command_byte(command),
                                                navcore::style_byte(command)));
    return out;
}

class Recording_sink : public navcore::Render_sink {
public:
    void add_area_path(navcore::Styled_path_storage& path, unsigned) override { paths.push_back(path_text(path)); }
    void add_line_path(navcore::Styled_path_storage& path, unsigned) override { paths.push_back(path_text(path)); }
    void add_point_path(navcore::Styled_path_storage& path, unsigned, std::uint32_t) override {
        paths.push_back(path_text(path));
    }
    void render(const std::atomic<bool>*) override {}
    void clear() override {}
    bool empty() const override { return paths.empty(); }

    std::vector<Path_text> paths;
};

// A context whose view is the world square [0, 1000] (screen = world) and
// whose current collection holds recording sinks (not owned by it).
struct Recording_context {
    Recording_context() {
        using navcore::Sink_collection;
        context.map_bbox_ = {0, 0, 1000, 1000};
        const navcore::Point corners[4] = {{0, 1000}, {1000, 1000}, {1000, 0}, {0, 0}};
        context.visible_quad_ = navcore::View_quad::from_corners(corners);
        context.screen_rect_ = {0, 0, 1000, 1000};
        context.polyline_clip_box_ = {-10, -10, 1010, 1010};
        context.polygon_clip_box_ = {-10, -10, 1010, 1010};
        context.line_width_ = 2;
        collection.sinks[Sink_collection::area_fill] = &fill;
        collection.sinks[Sink_collection::lines] = &line;
        collection.sinks[Sink_collection::area_frames] = &frame;
        collection.sinks[Sink_collection::point_markers] = &point;
        collection.sinks[Sink_collection::direction_one_way] = &one_way;
        context.current_collection_ = &collection;
    }
    ~Recording_context() {
        for (navcore::Render_sink*& sink : collection.sinks)
            sink = nullptr;
    }
    navcore::Pipeline_state& state() { return navcore::pipeline_state(context); }

    navcore::Render_context context;
    navcore::Sink_collection collection;
    Recording_sink fill, line, frame, point, one_way;
};

// A map database of 8192-byte pages with the layers "area" (index 0) and
// "road" (index 1), published through the engine environment with a block
// cache of its own (page ids repeat from one test's database to the next).
class Map_fixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t page_size = 8192;

    void SetUp() override {
        db_ = pager_.create_db(dir_.file("map.db"), page_size);
        gds_.tables().add_layer(db_, 0, "area", 1);
        gds_.tables().add_layer(db_, 1, "road", 2);
        navcore::Env_update update(true);
        update->pager = &pager_;
        update->dataset_tables = &gds_.tables();
        update->gds = &gds_;
        update->map_block_cache = &blocks_;
    }
    void TearDown() override {
        navcore::Env_update update(true);
        update->pager = nullptr;
        update->dataset_tables = nullptr;
        update->gds = nullptr;
        update->map_block_cache = nullptr;
    }

    // The block's first page.
    navcore::Page_id store(const map_writer::Map_block_assembler& block) {
        navcore::Store2_pager::Txn_scope txn(pager_);
        const navcore::Page_id page = map_writer::store_map_block(pager_, db_, block).front();
        EXPECT_TRUE(txn.commit());
        return page;
    }

    testing_support::TempDir dir_;
    navcore::Store2_pager pager_{dir_.path()};
    navcore::Global_dataset gds_;
    navcore::Map_block_cache blocks_;
    std::uint32_t db_ = 0;
};

// Block parameters over [0, 1000] with a delta unit of 1 world unit.
inline map_writer::Block_params view_block() {
    map_writer::Block_params params;
    params.x_min = 0;
    params.y_min = 0;
    params.x_max = 1000;
    params.y_max = 1000;
    params.shift = 1;
    return params;
}

inline map_writer::Path_record line_record(const map_writer::Block_params& params,
                                           const std::vector<std::vector<navcore::Point>>& segments,
                                           std::uint32_t op = 2) {
    map_writer::Path_record record;
    navcore::Rect box = navcore::Rect::empty_box();
    for (const auto& segment : segments) {
        for (const navcore::Point& p : segment)
            box.add_point(p.x, p.y);
        record.segments.push_back(map_writer::segment_of(params, op, segment));
    }
    record.cell_box = map_writer::cell_box_of(params, box);
    return record;
}

}  // namespace pipeline_test
