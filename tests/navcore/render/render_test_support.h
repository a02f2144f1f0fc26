/*
 * Lets render tests run a real Render_manager over recording backends and then read back the order
 * of what it did. Render_fixture owns one Events list and hands it by reference to the sink
 * factory, map source and text backend. It then builds the manager over pointers to those and to
 * Stub_inputs, with a width by height target. When the manager reads the store, Stub_map_source
 * walks the visible layers, names the factory's next sinks after each layer, and calls back into
 * the manager's setup_layer and flush_current_collection. Tests then filter the shared list with
 * Render_fixture::only.
 */
#pragma once
// Stand-ins for what the render manager calls below it (sinks, map data and
// store read, text), recording every call into one event list so that tests
// can check the order of a pass.

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "navcore_render_manager.h"
#include "navcore_route_range.h"
#include "temp_dir.h"

namespace render_test {

using Events = std::vector<std::string>;

// Reads json as "default.props" into props.
inline void load_props(const std::string& json, navcore::Product_props& props) {
    // The properties are read while dir is still in scope, since the path returned by write points
    // inside it.
    testing_support::TempDir dir;
    navcore::read_json_properties_file(dir.write("default.props", json), props);
}

// Ignores every path it is given and logs only render, shifted and its own deletion, each tagged
// with the name the factory gave it. empty() is always true, and has_shifted_paths() returns the
// deferred flag fixed at construction.
class Stub_sink : public navcore::Render_sink {
public:
    Stub_sink(Events& events, std::string name, bool deferred)
        : events_(events), name_(std::move(name)), deferred_(deferred) {}
    ~Stub_sink() override { events_.push_back("delete " + name_); }
    void add_area_path(navcore::Styled_path_storage&, unsigned) override {}
    void add_line_path(navcore::Styled_path_storage&, unsigned) override {}
    void add_point_path(navcore::Styled_path_storage&, unsigned, std::uint32_t) override {}
    void render(const std::atomic<bool>*) override { events_.push_back("render " + name_); }
    void render_shifted_paths(const std::atomic<bool>*) override { events_.push_back("shifted " + name_); }
    void clear() override {}
    bool empty() const override { return true; }
    bool has_shifted_paths() const override { return deferred_; }
    void print_stats(const char*) override {}

private:
    Events& events_;
    std::string name_;
    bool deferred_;
};

// Names each sink "<kind>:<layer>" after the layer of the setup that makes
// it; sinks of kinds in `deferred_kinds` ask for a second, shifted pass.
class Stub_sink_factory : public navcore::Render_sink_factory {
public:
    explicit Stub_sink_factory(Events& events) : events_(events) {}

    // No sink is made here, so a null sink leaves no events.
    navcore::Render_sink* null_sink() override { return nullptr; }
    navcore::Render_sink* point_marker_image_sink(navcore::Render_context&, navcore::shared_ptr<navcore::Sr_img>,
                                                  int) override {
        return make("point");
    }
    // Each factory method records the arguments tests check in the last_* fields, overwriting the
    // previous call's values, and returns a sink named after its kind.
    navcore::Render_sink* outline_aa_sink(navcore::Render_context&, float width,
                                          navcore::shared_ptr<agg::line_profile_aa>, navcore::Rgba8 colour, int,
                                          bool wide, bool, int) override {
        last_outline_width = width;
        last_outline_colour = colour;
        last_wide = wide;
        return make("outline");
    }
    navcore::Render_sink* outline_aa_image_sink(navcore::Render_context&, const navcore::Sr_img&, int interval, int,
                                                bool) override {
        last_interval = interval;
        return make("image");
    }
    navcore::Render_sink* scanline_aa_solid_sink(navcore::Render_context&, navcore::Rgba8 colour, bool,
                                                 bool) override {
        last_solid_colour = colour;
        return make("solid");
    }
    navcore::Render_sink* scanline_bin_solid_sink(navcore::Render_context&, navcore::Rgba8 colour, bool,
                                                  bool) override {
        last_solid_colour = colour;
        return make("bin");
    }
    navcore::Render_sink* scanline_aa_image_sink(navcore::Render_context&, const navcore::Sr_img&, bool) override {
        return make("texture");
    }
    // A 1x1 image whose pixel holds the first four bytes of the file.
    navcore::shared_ptr<navcore::Sr_img> decode_png(const void* data, int length) override {
        navcore::shared_ptr<navcore::Sr_img> image(new navcore::Sr_img(1, 1));
        // At most four bytes are copied: a 2-byte file fills only the first two bytes of the
        // pixel, leaving the rest as the Sr_img constructor set them.
        std::memcpy(image->data(), data, std::min(length, 4));
        return image;
    }
    // Logs the pass and style, then applies the style through the manager held by the context.
    // When apply_route_hl_settings returns false for that style, the "special:Route highlight"
    // style is applied instead, and that result is not checked.
    void draw_route_highlight(navcore::Render_context& context, const navcore::Route_segment_range&, int pass,
                              const std::string& style) override {
        events_.push_back("route " + std::to_string(pass) + " " + style);
        navcore::Render_manager& manager = *context.manager_;
        if (!manager.apply_route_hl_settings(context, pass, style))
            manager.apply_route_hl_settings(context, pass, "special:Route highlight");
    }

    std::string layer;                  // name given to the sinks made next
    // Each entry matches either a bare kind such as "outline", deferring that kind on every layer,
    // or a full name such as "outline:road", deferring it on that layer only.
    std::vector<std::string> deferred_kinds;
    float last_outline_width = 0;
    navcore::Rgba8 last_outline_colour;
    navcore::Rgba8 last_solid_colour;
    bool last_wide = false;
    int last_interval = 0;

private:
    // With layer "road" and kind "outline" the sink is named "outline:road", and it is deferred if
    // deferred_kinds holds "outline" or "outline:road". The sink is returned as a raw new pointer,
    // so its "delete" event appears only when whoever receives it deletes it.
    navcore::Render_sink* make(const std::string& kind) {
        const std::string name = kind + ":" + layer;
        bool deferred = false;
        for (const std::string& k : deferred_kinds)
            deferred = deferred || k == kind || k == name;
        return new Stub_sink(events_, name, deferred);
    }
    Events& events_;
};

// Layers by name; the store read sets up every visible layer in `read_order`
// (default: layer number order) and flushes it.
class Stub_map_source : public navcore::Render_map_source {
public:
    Stub_map_source(Events& events, Stub_sink_factory& sinks, std::vector<std::string> layers)
        : events_(events), sinks_(sinks), layers_(std::move(layers)) {}

    // has_open_database reports the public open field, which is true by default.
    bool has_open_database() override { return open; }
    int layer_count() override { return static_cast<int>(layers_.size()); }
    // An index outside 0..layer_count()-1 gives an empty name instead of failing.
    std::string layer_name(int layer) override {
        return layer >= 0 && layer < layer_count() ? layers_[layer] : std::string();
    }
    // Returns the first index with that name, or -1 when none matches.
    int find_layer(const std::string& name) override {
        for (int i = 0; i < layer_count(); ++i)
            if (layers_[i] == name)
                return i;
        return -1;
    }
    std::string layer_id_text(int layer) override { return "layer#" + std::to_string(layer); }
    navcore::Obj_id find_language(const std::string&) override { return navcore::null_obj_id; }
    // Logs and counts the read, then runs during_read once before any layer. The layer order is
    // read_order when set; otherwise it is the visible layer ids converted with obj_id_integral.
    // interrupt must not be null, as it is read before each layer; once it is set the pass stops
    // there, and later layers are neither set up nor flushed. Every index in the order must be
    // valid for layers_, which is indexed unchecked.
    void read_store(navcore::Render_context& context, const std::atomic<bool>* interrupt) override {
        events_.push_back("read_store");
        ++store_reads;
        if (during_read)
            during_read();
        std::vector<int> order = read_order;
        if (order.empty())
            for (navcore::Obj_id layer : context.visible_layers_)
                order.push_back(static_cast<int>(navcore::obj_id_integral(layer)));
        for (int layer : order) {
            if (interrupt->load())
                return;
            // Entries of read_order that are not visible are skipped, so read_order can only
            // reorder or narrow the visible set.
            if (!context.visible_layers_.count(navcore::make_layer_id(layer, 0)))
                continue;
            // Set before setup_layer so that the sinks made during that setup are named after this
            // layer.
            sinks_.layer = layers_[layer];
            // "setup <name>" is logged only when setup_layer succeeds, but the current collection
            // is flushed either way, and after_layer runs after that flush.
            if (context.manager_->setup_layer(context, layer))
                events_.push_back("setup " + layers_[layer]);
            context.manager_->flush_current_collection();
            if (after_layer)
                after_layer(layer);
        }
    }
    void draw_highlighted_object(navcore::Render_context&, navcore::Obj_id id, int pass) override {
        events_.push_back("object " + std::to_string(id) + " pass " + std::to_string(pass));
    }

    bool open = true;
    // Counts read_store calls, including ones that were interrupted.
    int store_reads = 0;
    std::vector<int> read_order;
    std::function<void()> during_read;
    std::function<void(int)> after_layer;

private:
    Events& events_;
    Stub_sink_factory& sinks_;
    std::vector<std::string> layers_;
};

// Records the strategy passed to analyze, which always succeeds, and counts export_legends calls.
// collect_placements appends its fixed items without clearing the caller's vector.
class Stub_arranger : public navcore::Label_arranger {
public:
    explicit Stub_arranger(std::vector<navcore::Placed_item> items) : items_(std::move(items)) {}
    bool analyze(int strategy) override {
        this->strategy = strategy;
        return true;
    }
    void collect_placements(std::vector<navcore::Placed_item>& items) override {
        items.insert(items.end(), items_.begin(), items_.end());
    }
    void export_legends(navcore::Render_context&) override { ++exported_runs; }
    int strategy = -1;
    int exported_runs = 0;

private:
    std::vector<navcore::Placed_item> items_;
};

class Stub_text : public navcore::Render_text {
public:
    explicit Stub_text(Events& events) : events_(events) {}
    // Returns an empty pointer for every font name.
    navcore::shared_ptr<navcore::Font_face> font(const std::string&) override {
        return navcore::shared_ptr<navcore::Font_face>();
    }
    void set_strengths(int, int) override {}
    void draw_text(navcore::Render_target&, const std::string& utf8, const navcore::Text_style&, std::int32_t x,
                   std::int32_t y, int, float) override {
        events_.push_back("text " + utf8 + " at " + std::to_string(x) + "," + std::to_string(y));
    }
    void draw_glyph(navcore::Render_target&, const std::string& utf8, const void*, std::int32_t, std::int32_t, int,
                    float) override {
        events_.push_back("glyph " + utf8);
    }
    std::uint32_t glyph_cache_bytes() override { return 0; }
    void log_stats() override {}
    navcore::shared_ptr<navcore::Label_arranger> make_arranger(const navcore::Label_view& view) override {
        // Logs the view's right and bottom, then builds a new arranger from a copy of placed_items
        // as it is now, so later edits to placed_items do not reach that arranger. last_arranger
        // keeps it for inspection.
        events_.push_back("arranger " + std::to_string(view.right) + "x" + std::to_string(view.bottom));
        last_arranger = navcore::shared_ptr<Stub_arranger>(new Stub_arranger(placed_items));
        return last_arranger;
    }

    std::vector<navcore::Placed_item> placed_items;
    navcore::shared_ptr<Stub_arranger> last_arranger;

private:
    Events& events_;
};

class Stub_inputs : public navcore::Render_inputs {
public:
    std::string icon_set_name() override { return icon_set; }
    std::string program_dir() override { return dir; }
    // position is always written, but the route is returned only when it has at least one entry.
    const navcore::Route* current_route(double& position) override {
        position = route_position;
        return route.entries.empty() ? nullptr : &route;
    }

    std::string icon_set = "Velmorantis 5";
    std::string dir;
    navcore::Route route;
    double route_position = 0;
};

// A render manager over the stubs, drawing into a small RGB565 image.
struct Render_fixture {
    // Members are initialized in declaration order, so events exists before the backends that keep
    // references to it. The manager gets its display mode before its render target.
    explicit Render_fixture(navcore::Product_props& props, std::vector<std::string> layers = {"area", "road"},
                            int width = 64, int height = 48)
        : sinks(events), map(events, sinks, std::move(layers)), text(events), pixels(width * height) {
        navcore::Render_backends backends;
        backends.map = &map;
        backends.sinks = &sinks;
        backends.text = &text;
        backends.inputs = &inputs;
        manager.reset(new navcore::Render_manager(props, backends));
        target.width = width;
        target.height = height;
        // Two bytes per RGB565 pixel: the default width of 64 gives a stride of 128 bytes over the
        // pixels vector.
        target.stride = width * 2;
        target.pixels = pixels.data();
        manager->set_display_mode(1, "");
        manager->set_render_target(&target);
    }

    // Events that start with one of the prefixes, in order.
    std::vector<std::string> only(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            for (const std::string& p : prefixes)
                if (e.compare(0, p.size(), p) == 0) {
                    out.push_back(e);
                    break;
                }
        return out;
    }

    Events events;
    Stub_sink_factory sinks;
    Stub_map_source map;
    Stub_text text;
    Stub_inputs inputs;
    std::vector<std::uint16_t> pixels;
    navcore::Render_target target;
    // Declared last so it is destroyed first, while the events list and the backends it was given
    // still exist.
    std::unique_ptr<navcore::Render_manager> manager;
};

}  // namespace render_test
