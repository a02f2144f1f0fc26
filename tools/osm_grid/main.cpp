// osm_grid N OUTPUT: writes a synthetic extract of a grid city with N streets
// and N avenues (see grid_extract.h). Exit status 0 on success, 1 when the
// file cannot be written, 2 on wrong usage.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "grid_extract.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const long n = argc == 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 3 || *end != '\0' || n < 2 || n > 5000) {
        std::fprintf(stderr,
                     "usage: osm_grid N OUTPUT\n"
                     "Writes a grid city of N streets and N avenues (2 <= N <= 5000) to OUTPUT\n"
                     "(.osm.pbf or .osm).\n");
        return 2;
    }
    osm_grid::Grid_options options;
    options.n = int(n);
    try {
        osm_grid::write_grid_extract(argv[2], options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "osm_grid: %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}
