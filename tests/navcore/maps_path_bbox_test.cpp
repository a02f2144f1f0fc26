// The bounding-box visitors over real map block pages: exact boxes from the
// rectangle attribute or the points, the cell box as a first cheap test,
// touching edges, records without a stored length, and a sink that stops.

#include <gtest/gtest.h>

#include "maps_test_support.h"
#include "navcore_log_capture.h"
#include "navcore_path_bbox.h"

using namespace navcore;
using maps_test::hex;
using map_writer::Block_params;
using map_writer::Map_block_assembler;
using map_writer::Path_record;

namespace {

const Block_params params{0, 0, 6400, 6400, 1, 0, 0};

// A path through the points (deltas of unit 1), with an optional rectangle
// attribute and a cell box around everything.
Path_record path_through(const std::vector<Point>& points, const Rect* rect = nullptr, bool store_length = true) {
    Path_record record;
    record.store_length = store_length;
    Rect all = Rect::empty_box();
    for (const Point& p : points)
        all.add_point(p.x, p.y);
    if (rect != nullptr) {
        record.attributes.push_back(map_writer::inline_attribute(1, map_writer::rect_value(params, *rect)));
        all.add_point(rect->left, rect->top);
        all.add_point(rect->right, rect->bottom);
    }
    record.attributes.push_back(map_writer::inline_attribute(4, map_writer::pair_value(1, 2)));
    record.cell_box = all.empty() ? 0 : map_writer::cell_box_of(params, all);
    record.segments = {map_writer::segment_of(params, 2, points)};
    return record;
}

class Collecting_sink : public Path_sink {
public:
    bool add_path(Obj_id id) override {
        ids.push_back(id);
        return ids.size() < stop_after;
    }
    std::vector<Obj_id> ids;
    std::size_t stop_after = 1000;
};

class PathBbox : public maps_test::Map_store_test {
protected:
    // Stores the records as one item; returns their ids.
    std::vector<Obj_id> store_item(const std::vector<Path_record>& records) {
        Map_block_assembler block(page_size, params);
        block.begin_item(2);
        std::vector<std::uint32_t> offsets;
        for (const Path_record& r : records)
            offsets.push_back(block.add_record(map_writer::encode_path_record(r)));
        page_ = store(block).front();
        std::vector<Obj_id> ids;
        for (std::uint32_t offset : offsets)
            ids.push_back(make_path_id(page_, offset, 2));
        return ids;
    }

    template <class Visitor>
    int decode(Visitor& visitor) {
        Map_path_page_stream stream(page_, 0, 0, false, false);
        Packed_map_reader reader(stream);
        int records = 0;
        while (reader.read_path(visitor, 2) && !reader.past_first_buffer())
            ++records;
        return records;
    }

    std::vector<Obj_id> filtered(const Rect& query, Collecting_sink& sink) {
        Path_rect_filter filter(sink, query);
        decode(filter);
        return sink.ids;
    }

    Page_id page_ = null_page_id;
};

TEST_F(PathBbox, TheCollectorTakesTheRectangleAttributeOverThePoints) {
    const Rect rect{100, 100, 200, 150};
    const std::vector<Obj_id> ids = store_item({
        path_through({{3200, 3200}, {3300, 3100}}),
        path_through({{3000, 3000}, {3400, 3400}}, &rect),
        path_through({}),
    });
    std::vector<Path_bbox> boxes;
    Path_bbox_collector collector(boxes);
    EXPECT_EQ(decode(collector), 3);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].box, (Rect{3200, 3100, 3300, 3200}));
    EXPECT_EQ(boxes[0].id, ids[0]);
    EXPECT_EQ(boxes[1].box, rect) << "points outside the rectangle do not widen it";
    EXPECT_TRUE(boxes[2].box.empty()) << "a path without points or rectangle keeps the empty box";
    EXPECT_EQ(boxes[2].id, ids[2]);
}

TEST_F(PathBbox, TheFilterDeliversPathsWhoseExactBoxMeetsTheQuery) {
    const std::vector<Obj_id> ids = store_item({
        path_through({{10, 10}, {20, 20}}),                 // touches the query's corner
        path_through({{11, 300}, {300, 11}}),               // cell box meets, exact box (a diagonal) too
        path_through({{2000, 2000}, {2100, 2100}}),         // cell box misses
        path_through({{3000, 3000}}, nullptr, false),       // misses, length not stored
        path_through({{5, 5}, {6, 6}}),                     // inside
        path_through({}),                                   // no box at all
    });
    Collecting_sink sink;
    EXPECT_EQ(filtered({0, 0, 10, 10}, sink), (std::vector<Obj_id>{ids[0], ids[4]}));
    Collecting_sink wide;
    EXPECT_EQ(filtered({12, 12, 250, 250}, wide), (std::vector<Obj_id>{ids[0], ids[1]}));
}

TEST_F(PathBbox, ARecordWhoseCellBoxMeetsButExactBoxMissesIsDecodedNotDelivered) {
    // The cell box is one cell (101 units) wide; the path sits in its far corner.
    store_item({path_through({{190, 190}, {200, 200}})});
    Collecting_sink sink;
    EXPECT_TRUE(filtered({0, 0, 120, 120}, sink).empty());
}

TEST_F(PathBbox, ARejectedRecordWithoutLengthIsIgnoredAndTheNextOneDeliveredOnce) {
    // The first record's cell box misses the query, though its points would meet it.
    Path_record rejected = path_through({{5, 5}, {7, 7}}, nullptr, false);
    rejected.cell_box = map_writer::cell_box_of(params, {5000, 5000, 5100, 5100});
    const std::vector<Obj_id> ids = store_item({rejected, path_through({{5, 5}})});
    Collecting_sink sink;
    EXPECT_EQ(filtered({0, 0, 100, 100}, sink), (std::vector<Obj_id>{ids[1]}));
}

TEST_F(PathBbox, ASinkThatSaysStopStopsTheFilterWithoutAnAbort) {
    const std::vector<Obj_id> ids =
        store_item({path_through({{1, 1}}), path_through({{2, 2}}), path_through({{3, 3}}, nullptr, false)});
    Collecting_sink sink;
    sink.stop_after = 1;
    Path_rect_filter filter(sink, {0, 0, 10, 10});
    testing_support::Captured_log log;
    EXPECT_EQ(decode(filter), 3) << "the records after the stop are passed over, not broken off";
    EXPECT_TRUE(filter.stopped());
    EXPECT_EQ(sink.ids, (std::vector<Obj_id>{ids[0]}));
    EXPECT_EQ(log.count("packed map abort"), 0);
}

}  // namespace
