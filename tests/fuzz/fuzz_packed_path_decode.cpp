// Fuzzes the render side of packed path decoding: the records of a map
// block's paths area decoded into the render path sinks (normal, overlay and
// read-only forms), their runs assembled and pushed through the geometry
// stages into null sinks. The first 16 bytes of the input choose the block
// box, the coordinate precision, the merge distance, the buffer cuts of the
// stream, stroking and perspective; the rest is the paths area.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "navcore_geometry_stages.h"
#include "navcore_render_path_sink.h"
#include "navcore_render_sink.h"
#include "navcore_sink_collection.h"

namespace {

using namespace navcore;

// Aborting makes libFuzzer report a broken invariant as a crash.
void check(bool condition) {
    if (!condition)
        std::abort();
}

// The paths area handed out in buffers of a chosen length.
class Cut_stream : public Packed_map_stream {
public:
    // A cut of 0 becomes 1, so each buffer handed out advances the stream.
    Cut_stream(const std::uint8_t* data, std::size_t size, std::uint32_t cut)
        : data_(data), size_(size), cut_(cut == 0 ? 1 : cut) {}
    // Hands out consecutive slices of at most cut_ bytes and records where each begins for
    // buffer_offset: a 40-byte area with cut 17 gives slices of 17, 17 and 6 bytes, then false.
    bool next_buffer(std::uint8_t*& data, std::uint32_t& length) override {
        if (next_ >= size_)
            return false;
        offset_ = next_;
        length = std::uint32_t(std::min<std::size_t>(cut_, size_ - next_));
        data = const_cast<std::uint8_t*>(data_ + next_);
        next_ += length;
        return true;
    }
    int buffer_offset() const override { return int(offset_); }
    // No store page backs this stream.
    const Store2_page* page() const override { return nullptr; }
    Page_id page_id() const override { return 0x01000008; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t cut_;
    std::size_t offset_ = 0;
    std::size_t next_ = 0;
};

// Copies through memcpy, so the four input bytes need no alignment.
std::int32_t word(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One render context: a map box near the full int32 range, a 320 by 240 screen with clip boxes 5
// pixels beyond it, a perspective term, a jam table of 64 roads with nine line styles, and every
// sink of the collection set to one null sink.
struct Fuzz_view {
    Fuzz_view() {
        context.map_bbox_ = {-2000000000, -2000000000, 2000000000, 2000000000};
        const Point corners[4] = {{-1500000000, 1500000000}, {1500000000, 1400000000}, {1400000000, -1500000000},
                                  {-1500000000, -1500000000}};
        context.visible_quad_ = View_quad::from_corners(corners);
        context.screen_rect_ = {0, 0, 320, 240};
        context.polygon_clip_box_ = {-5, -5, 325, 245};
        context.polyline_clip_box_ = {-5, -5, 325, 245};
        context.map_to_screen_.affine = Affine_transform::map_to_screen(0, 0, 160.5f, 120.5f, 1000, 1000, 0.3);
        context.map_to_screen_.perspective_matrix_[2] = 0.001f;
        context.line_width_ = 3;
        context.stroker_.width = 3;
        // Style indices 1 to 8 all lie within the nine styles pushed below.
        for (int i = 0; i < 8; ++i)
            context.jam_style_index_[i] = i + 1;
        for (int i = 0; i < 9; ++i) {
            Jam_line_style style;
            style.width = float(i);
            context.jam_line_styles_.push_back(style);
        }
        context.speed_styles_ = {{60, 5}, {30, 6}};
        context.jam_styles_present_ = true;
        // Each road gets different forward values derived from its number, so decoded roads reach
        // varied jam entries.
        for (std::uint64_t road = 0; road < 64; ++road) {
            Jam_entry entry;
            entry.forward = Jam_direction{std::uint8_t(1u << (road % 7)), std::uint8_t(road * 3), 128,
                                          std::uint8_t(road % 5)};
            entry.backward = Jam_direction{2, std::uint8_t(road), 255, 0};
            jams[road] = entry;
        }
        context.jam_table_ = &jams;
        for (Render_sink*& sink : collection.sinks)
            sink = &null_sink;
        context.current_collection_ = &collection;
    }
    // The collection's sink pointers are cleared before its members are destroyed.
    ~Fuzz_view() {
        for (Render_sink*& sink : collection.sinks)
            sink = nullptr;
    }

    Render_context context;
    Jam_table jams;
    Null_sink null_sink;
    Sink_collection collection;
};

// Reads records at layer 3 until the reader stops; more than 100000 records aborts, so a reader
// that never stops is reported. flush_points then hands on any points still buffered.
template <class Sink>
void decode_all(const std::uint8_t* area, std::size_t size, std::uint32_t cut, const std::int32_t (&box)[4],
                int coord_bits, Sink& sink) {
    Cut_stream stream(area, size, cut);
    Packed_map_reader reader(stream, box[0], box[1], box[2], box[3], coord_bits);
    int records = 0;
    while (reader.read_path(sink, 3))
        check(++records < 100000);
    sink.flush_points();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16)
        return 0;
    // Built on the first input and never deleted, so the context and its state carry over between
    // inputs.
    static Fuzz_view* view = new Fuzz_view;
    Render_context& context = view->context;
    std::int32_t box[4];
    // Bytes 0-7 give the box corner, shifted right by 4 with the sign kept; bytes 8 and 9 give its
    // width and height in steps of 4096. For example, a word of 256 and a byte of 2 give 16 and
    // 8208.
    for (int i = 0; i < 2; ++i) {
        const std::int32_t a = word(data + 4 * i) >> 4;
        box[i] = a;
        box[i + 2] = a + (std::int32_t(data[8 + i]) << 12);
    }
    // From 1 to 31 bits.
    const int coord_bits = 1 + data[10] % 31;
    context.gs_distance = data[11];
    // From 1 to 4081 bytes, in steps of 16.
    const std::uint32_t cut = 1 + data[12] * 16;
    context.stroke_lines_ = (data[13] & 1) != 0;
    context.perspective_ = (data[13] & 2) != 0;
    // The transform's perspective flag is kept equal to the context's.
    context.map_to_screen_.has_perspective_ = context.perspective_;
    context.draws_frames_ = (data[13] & 4) != 0;
    pipeline_state(context).direction_override = (data[13] & 8) != 0;
    const std::uint8_t* area = data + 16;
    const std::size_t area_size = size - 16;
    {
        Render_path_sink<Path_sink_form::normal> normal(context);
        decode_all(area, area_size, cut, box, coord_bits, normal);
        Render_path_sink<Path_sink_form::overlay> overlay(context);
        // The overlay flag is set only while the overlay sink decodes and is cleared after, so the
        // read-only pass runs without it.
        pipeline_state(context).overlay_flag = true;
        decode_all(area, area_size, cut, box, coord_bits, overlay);
        pipeline_state(context).overlay_flag = false;
        Render_path_sink<Path_sink_form::read_only> read_only(context);
        decode_all(area, area_size, cut, box, coord_bits, read_only);
    }
    // The read-only form leaves its geometry for the caller to draw.
    Geometry_stages stages(context);
    // The stages run only when the decoding left active geometry; cleanup runs in every case,
    // after which the point buffer must be empty.
    if (pipeline_state(context).active_geometry) {
        stages.clip_viewport_paths();
        stages.stroke_lines();
        stages.apply_perspective_transform();
        stages.render_polylines();
    }
    stages.cleanup();
    check(pipeline_state(context).point_buffer.empty());
    return 0;
}
