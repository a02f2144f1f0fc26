/*
 * Turns one picture description into RGBA pixels. renderPicture checks the size and allocates a
 * transparent black canvas. For each entry of "Shapes" it then parses the shape with parseShape
 * (the colour through parseColor) and paints it at once with paint. paint samples every pixel
 * through covers, the point-in-shape test for the three kinds, and blends each of the four
 * channels toward the shape's colour by the covered fraction. Each shape is painted before the
 * next is parsed, so a bad shape stops the work with the earlier shapes already painted.
 */
#include "image_renderer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace resource_builder {

namespace {

// Caps each side, so a canvas holds at most 1024 x 1024 x 4 bytes, which is 4 MiB.
constexpr uint32_t largestSide = 1024;
// Each pixel is tested at 4 x 4 = 16 points, so coverage moves in steps of 1/16.
constexpr int samplesPerAxis = 4;

struct SShape {
    enum Kind { rect, circle, polygon } kind;
    std::vector<double> numbers;
    uint8_t color[4];
};

// Reads "#RRGGBBAA" as four two-digit hex bytes, so "#FF000080" gives 255, 0, 0, 128; any other
// length or a missing '#' is rejected.
bool parseColor(const Json::Value& value, uint8_t color[4]) {
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    if (text.size() != 9 || text[0] != '#')
        return false;
    for (int i = 0; i < 4; ++i) {
        unsigned byte = 0;
        if (std::sscanf(text.c_str() + 1 + 2 * i, "%2x", &byte) != 1)
            return false;
        color[i] = static_cast<uint8_t>(byte);
    }
    return true;
}

bool parseShape(const Json::Value& value, SShape& shape) {
    static const struct {
        const char* name;
        SShape::Kind kind;
        unsigned count;  // 0: an even count of at least 6
    } kinds[] = {{"Rect", SShape::rect, 4}, {"Circle", SShape::circle, 3}, {"Polygon", SShape::polygon, 0}};
    if (!value.isObject() || !parseColor(value["Color"], shape.color))
        return false;
    // Kinds are tried in table order and the first whose key holds an array decides: a wrong count
    // there fails the shape instead of moving on to the next kind. A Polygon needs at least three
    // points.
    for (const auto& k : kinds) {
        const Json::Value& numbers = value[k.name];
        if (!numbers.isArray())
            continue;
        const unsigned n = numbers.size();
        if (k.count ? n != k.count : (n < 6 || n % 2 != 0))
            return false;
        shape.kind = k.kind;
        for (const Json::Value& number : numbers) {
            if (!number.isNumeric())
                return false;
            shape.numbers.push_back(number.asDouble());
        }
        return true;
    }
    // Reached when no kind key holds an array.
    return false;
}

bool covers(const SShape& shape, double x, double y) {
    const std::vector<double>& v = shape.numbers;
    switch (shape.kind) {
    case SShape::rect:
        // The rectangle is half-open, [x, x + w) by [y, y + h), so two rectangles that touch share
        // no sample.
        return x >= v[0] && x < v[0] + v[2] && y >= v[1] && y < v[1] + v[3];
    case SShape::circle:
        return (x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]) < v[2] * v[2];
    case SShape::polygon:
        break;
    }
    // Polygon: an even-odd crossing test, where a ray from the point toward +x toggles inside at
    // each edge it crosses.
    bool inside = false;
    const std::size_t n = v.size() / 2;
    // j trails i and starts at the last vertex, so the closing edge from the last point back to
    // the first is tested too.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
        // The straddle test comes first, so yj differs from yi whenever the division runs; a
        // vertex at exactly the ray's height counts for only one of its two edges.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

void paint(const SShape& shape, tool_png::Rgba_picture& picture) {
    for (uint32_t py = 0; py < picture.height; ++py) {
        for (uint32_t px = 0; px < picture.width; ++px) {
            int hits = 0;
            for (int sy = 0; sy < samplesPerAxis; ++sy)
                for (int sx = 0; sx < samplesPerAxis; ++sx)
                    hits += covers(shape, px + (sx + 0.5) / samplesPerAxis, py + (sy + 0.5) / samplesPerAxis);
            // An untouched pixel keeps its exact value.
            if (hits == 0)
                continue;
            const double coverage = double(hits) / (samplesPerAxis * samplesPerAxis);
            uint8_t* pixel = &picture.rgba[(std::size_t(py) * picture.width + px) * 4];
            for (int c = 0; c < 4; ++c)
                pixel[c] = static_cast<uint8_t>(std::lround(pixel[c] + (shape.color[c] - pixel[c]) * coverage));
        }
    }
}

}  // namespace

bool renderPicture(const Json::Value& description, tool_png::Rgba_picture& picture, std::string& error) {
    const Json::Value& width = description["Width"];
    const Json::Value& height = description["Height"];
    if (!width.isUInt() || !height.isUInt() || width.asUInt() == 0 || height.asUInt() == 0 ||
        width.asUInt() > largestSide || height.asUInt() > largestSide) {
        error = "\"Width\" and \"Height\" must be whole numbers from 1 to " + std::to_string(largestSide);
        return false;
    }
    picture.width = width.asUInt();
    picture.height = height.asUInt();
    // Zero bytes mean transparent black. The canvas is set before "Shapes" is checked, so a failed
    // call can leave it filled.
    picture.rgba.assign(std::size_t(picture.width) * picture.height * 4, 0);
    const Json::Value& shapes = description["Shapes"];
    if (!shapes.isArray()) {
        error = "\"Shapes\" must be an array";
        return false;
    }
    // Shapes are painted in array order, later ones over earlier ones; the error names the shape's
    // index counted from 0.
    for (Json::ArrayIndex i = 0; i < shapes.size(); ++i) {
        SShape shape;
        if (!parseShape(shapes[i], shape)) {
            error = "shape " + std::to_string(i) + " is not a Rect, Circle or Polygon with a \"#RRGGBBAA\" Color";
            return false;
        }
        paint(shape, picture);
    }
    return true;
}

}  // namespace resource_builder
