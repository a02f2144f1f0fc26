/*
 * Turns the map_render command line into Render_options and supplies the usage text and the
 * default style path. Argument_parser walks argv once: an argument of two or more characters
 * starting with '-' is an option, and anything else is a map path, so maps and options may be
 * mixed. Valued options consume the next argument through the shared index i_, and every number
 * passes parse_number's whole-text and range checks. After the walk, at least one map and an
 * output file are required.
 */
#include "render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace map_render {

namespace {

// Printed on stdout for --help and on stderr after every usage error.
const char* const usage =
    "usage: map_render [options] --output PICTURE.png MAP...\n"
    "Draws a view of one or more map databases with the display styles of a\n"
    "\"default.props\" and writes it as a PNG picture.\n"
    "\n"
    "  MAP                    map database, for example app/maps/monaco.ndb\n"
    "\n"
    "options:\n"
    "  -o, --output FILE      the PNG picture to write (required)\n"
    "  --style FILE           display styles (default: default.props in the folder\n"
    "                         above the first map's folder, app/default.props);\n"
    "                         point markers are read from img/poi beside it\n"
    "  --center LAT,LON       centre of the view in degrees (default: the first\n"
    "                         map's default position)\n"
    "  --scale N              display scale 1:N, or written as 1:N, 100 to 50000000\n"
    "                         (default: the first map's default scale, else 10000)\n"
    "  --size WxH             picture size in pixels, 16 to 8192 each (default 800x480)\n"
    "  --rotation DEG         heading of the view: the map turns so that this\n"
    "                         direction points up (default 0, north up)\n"
    "  --3d                   perspective view, tilted by --tilt\n"
    "  --tilt DEG             tilt of the 3D view, above 0 and below 90 (default 60)\n"
    "  --night                night colours (display mode night_1; default: day, _1)\n"
    "  --dpi N                screen resolution, 50 to 600 (default 96)\n"
    "  --help                 print this text\n"
    "\n"
    "Exit status: 0 the picture was written (a view outside every map gives a\n"
    "picture of the background and a warning), 1 a map, the style or the\n"
    "picture failed, 2 wrong usage.\n";

// A whole-text number within [low, high].
bool parse_number(const std::string& text, double low, double high, double& value) {
    // Without this check strtod would read an empty text as 0 and pass, since end would already be
    // at the terminator.
    if (text.empty())
        return false;
    char* end = nullptr;
    // errno is reset so that only this call's ERANGE, from overflow or underflow, rejects the
    // value.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // isfinite rejects inf and nan, and nan would otherwise pass the range tests, which are false
    // for it; strtod accepts leading spaces.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

bool parse_pair(const std::string& text, char separator, double low1, double high1, double low2, double high2,
                double& first, double& second) {
    // Splits at the first separator: "43.7,7.4" gives 43.7 and 7.4; first may already be set when
    // second fails.
    const std::size_t at = text.find(separator);
    return at != std::string::npos && parse_number(text.substr(0, at), low1, high1, first) &&
           parse_number(text.substr(at + 1), low2, high2, second);
}

class Argument_parser {
public:
    Argument_parser(int argc, const char* const* argv, Render_options& options, std::string& error)
        : argc_(argc), argv_(argv), o_(options), error_(error) {}

    Parse_result parse() {
        for (i_ = 1; i_ < argc_; ++i_) {
            const std::string arg = argv_[i_];
            // Help stops the walk at once, but only if no earlier argument failed.
            if (arg == "--help" || arg == "-h")
                return Parse_result::help;
            // A lone "-" is taken as a map path.
            if (!(arg.size() > 1 && arg[0] == '-' ? option(arg) : map(arg)))
                return Parse_result::usage_error;
        }
        if (o_.maps.empty())
            return fail("no map database given");
        if (o_.output.empty())
            return fail("no output picture given (--output FILE)");
        return Parse_result::run;
    }

private:
    bool map(const std::string& path) {
        o_.maps.push_back(path);
        return true;
    }

    bool option(const std::string& arg) {
        if (arg == "--3d" || arg == "--night") {
            (arg == "--3d" ? o_.perspective : o_.night) = true;
            return true;
        }
        // Flags are handled above, so anything not in the valued list is unknown.
        if (!is_valued(arg))
            return fail_bool("unknown option " + arg);
        if (i_ + 1 >= argc_)
            return fail_bool(arg + " needs a value");
        // The value is taken verbatim, even when it starts with '-', so --rotation -90 works.
        const std::string value = argv_[++i_];
        if (arg == "-o" || arg == "--output")
            return set_text(o_.output, value, arg);
        if (arg == "--style")
            return set_text(o_.style, value, arg);
        if (arg == "--center")
            return (o_.has_center = parse_pair(value, ',', -85, 85, -180, 180, o_.lat, o_.lon)) ||
                   fail_bool("--center needs LAT,LON in degrees (latitude -85 to 85, longitude -180 to 180), not '" +
                             value + "'");
        if (arg == "--scale")
            return (o_.has_scale = parse_number(value.compare(0, 2, "1:") == 0 ? value.substr(2) : value, 100,
                                                5e7, o_.scale)) ||
                   fail_bool("--scale needs N of 1:N between 100 and 50000000, not '" + value + "'");
        if (arg == "--size")
            return size(value);
        if (arg == "--rotation")
            return parse_number(value, -3600, 3600, o_.rotation) ||
                   fail_bool("--rotation needs degrees between -3600 and 3600, not '" + value + "'");
        if (arg == "--tilt")
            return (parse_number(value, 0, 90, o_.tilt) && o_.tilt > 0 && o_.tilt < 90) ||
                   fail_bool("--tilt needs degrees above 0 and below 90, not '" + value + "'");
        // Every other valued name has returned above, so only --dpi reaches here.
        return parse_number(value, 50, 600, o_.dpi) || fail_bool("--dpi needs a number from 50 to 600, not '" +
                                                                 value + "'");
    }

    static bool is_valued(const std::string& arg) {
        for (const char* name : {"-o", "--output", "--style", "--center", "--scale", "--size", "--rotation", "--tilt",
                                 "--dpi"})
            if (arg == name)
                return true;
        return false;
    }

    bool size(const std::string& value) {
        double w = 0, h = 0;
        // Whole numbers only: "800x480" passes, and "800.5x480" fails the floor check.
        if (!parse_pair(value, 'x', 16, 8192, 16, 8192, w, h) || w != std::floor(w) || h != std::floor(h))
            return fail_bool("--size needs WxH in whole pixels from 16 to 8192, not '" + value + "'");
        o_.width = static_cast<int>(w);
        o_.height = static_cast<int>(h);
        return true;
    }

    bool set_text(std::string& target, const std::string& value, const std::string& arg) {
        // The target is set even when empty, before the failure is reported.
        target = value;
        return !value.empty() || fail_bool(arg + " needs a file name");
    }

    // The bool form lets option handlers chain a parse with || and a message; fail gives parse()
    // its result.
    bool fail_bool(const std::string& message) {
        error_ = message;
        return false;
    }

    Parse_result fail(const std::string& message) {
        error_ = message;
        return Parse_result::usage_error;
    }

    int argc_;
    const char* const* argv_;
    Render_options& o_;
    std::string& error_;
    // Shared by parse() and option(), so an option can consume its value.
    int i_ = 1;
};

}  // namespace

Parse_result parse_arguments(int argc, const char* const* argv, Render_options& options, std::string& error) {
    return Argument_parser(argc, argv, options, error).parse();
}

const char* usage_text() { return usage; }

std::string default_style_path(const std::string& map_path) {
    namespace fs = std::filesystem;
    // "app/maps/monaco.ndb" gives the absolute app/maps folder, then app/default.props one folder
    // up.
    const fs::path folder = fs::absolute(fs::path(map_path)).parent_path();
    return (folder.parent_path() / "default.props").string();
}

}  // namespace map_render
