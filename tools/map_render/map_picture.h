#pragma once
// One view of the maps drawn by a render manager over the given backends
// (map source, sinks, text) into an RGB565 target, and returned as an RGBA
// picture. Point markers are read from img/poi in the style's folder.

#include <cstdint>
#include <string>
#include <vector>

#include "navcore_render_manager.h"
#include "png_file.h"
#include "render_options.h"

namespace map_render {

// The application's inputs of a pass: the style's folder stands for the
// program's folder (the markers lie under it); everything else neutral.
class Style_inputs : public navcore::Render_inputs {
public:
    explicit Style_inputs(std::string style_dir) : style_dir_(std::move(style_dir)) {}
    std::string program_dir() override { return style_dir_; }

private:
    std::string style_dir_;
};

class Map_picture {
public:
    // backends.inputs is replaced by the style's inputs.
    Map_picture(navcore::Product_props& props, navcore::Render_backends backends, const std::string& style_dir);

    // A full pass over the view of the options (each call draws anew).
    tool_png::Rgba_picture draw(const Render_options& options);
    navcore::Render_manager& manager() { return manager_; }

private:
    void set_view(const Render_options& options);

    Style_inputs inputs_;
    navcore::Render_manager manager_;
    std::vector<std::uint16_t> pixels_;
    navcore::Render_target target_;
};

// RGB565 rows, bottom row first (the engine counts rows upwards), as RGBA
// rows top first.
tool_png::Rgba_picture picture_from_rgb565(const std::uint16_t* pixels, int width, int height);

}  // namespace map_render
