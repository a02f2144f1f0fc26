// map_builder INPUT OUTPUT: makes a map database from an OpenStreetMap file.
// Exit status: 0 the map was written, 1 the input or the output failed (the
// message names the file), 2 wrong usage.

#include <cstdio>
#include <cstring>
#include <string>

#include <limits.h>
#include <unistd.h>

#include "map_build.h"

using namespace map_builder;

namespace {

// Printed to standard output for --help, and to standard error after every usage error message.
const char* const usage_text =
    "usage: map_builder [options] INPUT OUTPUT\n"
    "Makes a map database from an OpenStreetMap file.\n"
    "\n"
    "  INPUT                  .osm.pbf, .osm or .osm.bz2 file (any format libosmium reads)\n"
    "  OUTPUT                 the map database to write, for example maps/monaco.ndb; it is\n"
    "                         written beside its final name and renamed when complete\n"
    "\n"
    "options:\n"
    "  --layers FILE          layer table (default: layers.json beside the program)\n"
    "  --name TEXT            map name stored in the database (default: the output's\n"
    "                         file name without extension)\n"
    "  --release-date DATE    release date stored in the database (default: the date of\n"
    "                         the input's data, so that the same input gives the same map)\n"
    "  --node-index MODE      where node locations are kept while ways are read: memory,\n"
    "                         disk (a scratch file beside the output) or auto (disk for\n"
    "                         inputs above 512 MiB; the default)\n"
    "  --quiet                print errors only\n"
    "  --help                 print this text\n";

// Takes the folder of the running program from the /proc/self/exe link, for example
// "/usr/local/bin/map_builder" gives "/usr/local/bin". It returns "." when the link cannot be read
// or holds no slash.
std::string program_dir() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string below is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string p(path, std::size_t(n));
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Returns 2 so that main can return its result directly as the wrong-usage exit status.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "map_builder: %s\n%s", message.c_str(), usage_text);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Build_options options;
    // Set before the arguments are parsed, so that a later --layers replaces it.
    options.layers = program_dir() + "/layers.json";
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing the loop index, so a value is never also taken
        // as a path. Gives nullptr when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Stops at once with status 0; arguments after it are not checked.
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--layers" || arg == "--name" || arg == "--release-date" || arg == "--node-index") {
            const char* v = value();
            if (!v)
                return usage_error(arg + " needs a value");
            if (arg == "--layers")
                options.layers = v;
            else if (arg == "--name")
                options.name = v;
            else if (arg == "--release-date")
                options.release_date = v;
            else if (!std::strcmp(v, "memory"))
                options.node_index = Node_index::memory;
            else if (!std::strcmp(v, "disk"))
                options.node_index = Node_index::disk;
            else if (!std::strcmp(v, "auto"))
                options.node_index = Node_index::automatic;
            else
                return usage_error(std::string("--node-index takes memory, disk or auto, not ") + v);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not reach this branch (its size is 1) and is kept as a path. Options
            // may stand anywhere among the paths.
            return usage_error("unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    // The first non-option argument is the input and the second the output, in the order given.
    if (paths.size() != 2)
        return usage_error("give one input and one output file");
    options.input = paths[0];
    options.output = paths[1];
    // build_map has already printed its own error, so false only needs to become status 1.
    return build_map(options) ? 0 : 1;
}
