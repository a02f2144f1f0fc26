/*
 * Parses a letter-drawn marker source into RGBA pictures and writes each one, enlarged by
 * repeating pixels, into one folder per DPI class. Marker_parser takes the source line by line.
 * Colour lines fill a palette shared by all later markers, a marker line opens a new picture, and
 * every other non-blank line appends a pixel row to it. A blank or '#' line, a colour or marker
 * line, or the end of the text closes the open marker, which must have a row by then.
 */
#include "marker_images.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace map_render {

namespace {

using Colour = std::array<std::uint8_t, 4>;

// The render manager's point-marker DPI classes and the size factor of each
// (16 pixels are about 4 mm at 96 DPI).
const struct {
    // Folder name under the output folder.
    int dpi_class;
    // Each source pixel becomes a factor-by-factor block.
    unsigned factor;
} dpi_classes[] = {{50, 1}, {125, 2}, {160, 2}, {200, 3}, {240, 3}, {275, 4}};

bool parse_colour(const std::string& text, Colour& colour) {
    // Only the form #RRGGBBAA is taken: "#ff8000ff" gives 255, 128, 0, 255.
    if (text.size() != 9 || text[0] != '#')
        return false;
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 1 + 2 * i, "%2x", &value) != 1)
            return false;
        colour[i] = static_cast<std::uint8_t>(value);
    }
    // %2x also accepts signs and spaces, so every character must be '#' or a hex digit.
    return text.find_first_not_of("#0123456789abcdefABCDEF") == std::string::npos;
}

class Marker_parser {
public:
    Marker_parser(std::vector<Marker_image>& markers, std::string& error) : markers_(markers), error_(error) {}

    bool line(const std::string& text) {
        // Every line counts, blank ones included, so messages give the line's number in the
        // source.
        ++number_;
        if (text.empty() || text[0] == '#')
            return end_marker();
        std::istringstream words(text);
        std::string word;
        words >> word;
        // A row cannot begin with the word colour or marker; such a line is read as that command.
        if (word == "colour")
            return end_marker() && colour_line(words);
        if (word == "marker") {
            if (!end_marker())
                return false;
            // The entry is added before its name is checked, so a nameless marker stays in markers
            // when parsing fails.
            markers_.push_back(Marker_image{});
            words >> markers_.back().name;
            in_marker_ = !markers_.back().name.empty() || fail("a marker needs a name");
            return in_marker_;
        }
        if (!in_marker_)
            return fail("pixel rows outside a marker");
        return row(text);
    }

    bool end_marker() {
        if (in_marker_ && markers_.back().picture.height == 0)
            return fail("marker " + markers_.back().name + " has no rows");
        in_marker_ = false;
        return true;
    }

private:
    bool colour_line(std::istringstream& words) {
        std::string letter, value;
        words >> letter >> value;
        Colour colour{};
        if (letter.size() != 1 || !parse_colour(value, colour))
            return fail("expected \"colour LETTER #RRGGBBAA\"");
        // A later colour line for the same letter replaces its colour for the rows that follow.
        palette_[letter[0]] = colour;
        return true;
    }

    bool row(const std::string& text) {
        tool_png::Rgba_picture& picture = markers_.back().picture;
        // The first row fixes the width; rows are never empty, because empty lines close the
        // marker.
        if (picture.height > 0 && text.size() != picture.width)
            return fail("the row has " + std::to_string(text.size()) + " pixels, the marker " +
                        std::to_string(picture.width));
        picture.width = static_cast<std::uint32_t>(text.size());
        for (char letter : text) {
            const auto found = palette_.find(letter);
            if (found == palette_.end())
                return fail(std::string("the letter '") + letter + "' has no colour");
            picture.rgba.insert(picture.rgba.end(), found->second.begin(), found->second.end());
        }
        ++picture.height;
        return true;
    }

    bool fail(const std::string& message) {
        error_ = "line " + std::to_string(number_) + ": " + message;
        return false;
    }

    std::vector<Marker_image>& markers_;
    std::string& error_;
    std::map<char, Colour> palette_;
    bool in_marker_ = false;
    int number_ = 0;
};

}  // namespace

bool parse_marker_source(const std::string& text, std::vector<Marker_image>& markers, std::string& error) {
    Marker_parser parser(markers, error);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!parser.line(line))
            return false;
    return parser.end_marker();
}

tool_png::Rgba_picture scaled_picture(const tool_png::Rgba_picture& picture, unsigned factor) {
    tool_png::Rgba_picture out;
    out.width = picture.width * factor;
    out.height = picture.height * factor;
    out.rgba.reserve(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Nearest pixel: with factor 3, output columns 0 to 2 all read source column 0; factor
            // 0 yields an empty picture.
            const std::uint8_t* pixel = &picture.rgba[(std::size_t(y / factor) * picture.width + x / factor) * 4];
            out.rgba.insert(out.rgba.end(), pixel, pixel + 4);
        }
    return out;
}

bool write_marker_images(const std::vector<Marker_image>& markers, const std::string& output, std::string& error) {
    namespace fs = std::filesystem;
    for (const auto& c : dpi_classes) {
        const fs::path folder = fs::path(output) / std::to_string(c.dpi_class);
        std::error_code code;
        // Existing folders are accepted; only an error code stops the writing.
        fs::create_directories(folder, code);
        if (code) {
            error = folder.string() + ": " + code.message();
            return false;
        }
        // The first picture that fails stops everything, with write_png's message in error; what
        // was already written stays.
        for (const Marker_image& marker : markers)
            if (!tool_png::write_png(scaled_picture(marker.picture, c.factor), (folder / (marker.name + ".png")).string(),
                           error))
                return false;
    }
    return true;
}

}  // namespace map_render
