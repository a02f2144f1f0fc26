#pragma once
// A synthetic OpenStreetMap extract for tests and benchmarks: a grid city of
// n streets ("Street 1" ...) crossing n avenues ("Avenue 1" ...) at shared
// intersection nodes, one house with a number on its street in every block,
// a café at every tenth intersection, the city's boundary relation
// (admin_level 8, "Grid City") inside a country's (admin_level 2,
// "Gridland"). Ids are ordered as libosmium expects (nodes, ways, relations,
// each ascending); the output format follows the file name (.osm.pbf, .osm).

#include <string>

namespace osm_grid {

struct Grid_options {
    int n = 10;  // streets and avenues, at least 2
    double west = 10.0;  // longitude of Avenue 1, degrees
    double south = 50.0;  // latitude of Street 1, degrees
    double spacing = 0.001;  // degrees between neighbouring streets
    std::string timestamp = "2024-01-01T00:00:00Z";  // the file header's data date
};

// Longitude and latitude (degrees) of the intersection of street i and
// avenue j (both from 1).
void intersection(const Grid_options& options, int street, int avenue, double& lon, double& lat);

// Writes the extract; throws std::exception when the file cannot be written.
void write_grid_extract(const std::string& path, const Grid_options& options);

}  // namespace osm_grid
