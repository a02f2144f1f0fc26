#pragma once
// World coordinates and distances on the earth.
//
// A world point is two signed 32-bit integers: 2^31 units span 2*pi of
// longitude (x = +-2^30 at +-180 degrees); y is the Mercator ordinate of the
// latitude on the same scale, Mercator up to 85.0511 degrees (y = +-2^30)
// and linear beyond (about +-1.136e9 at the poles). Geographic points are
// longitude and latitude in radians. Map_global_csys keeps no state.

#include <cstdint>

namespace navcore {

struct World_point {
    std::int32_t x;
    std::int32_t y;
};

class Map_global_csys {
public:
    static constexpr double mercator_limit = 1.4844222297453324;  // 85.0511287798066 degrees
    static constexpr double sphere_radius = 6371000.0;            // metres
    static constexpr double ellipsoid_a = 6378137.0;              // WGS-84, metres
    static constexpr double ellipsoid_b = 6356752.3142;
    static constexpr double ellipsoid_f = 1.0 / 298.257223563;

    // Rounds half away from zero.
    static World_point lon_lat_to_world(double lon, double lat);
    // The edge of the point's rounding interval nearer to zero, so a round
    // trip moves a point by up to one unit toward zero.
    static void world_to_lon_lat(std::int32_t x, std::int32_t y, double& lon, double& lat);
    static double mercator_y(double lat);
    static double inverse_mercator_y(double m);

    // Great-circle distance on the sphere of radius sphere_radius, metres.
    static double haversine_distance(double lon1, double lat1, double lon2, double lat2);
    static double world_distance(World_point a, World_point b);
    // Ground length of n units of x at p.
    static double units_to_meters_at(std::int32_t n, World_point p);
    // Metres from a point to a rectangle (west, south, east, north) in a
    // local plane; 0 inside.
    static double planar_distance(double lon, double lat, double west, double south, double east,
                                  double north);
    // Vincenty's inverse formula on the WGS-84 ellipsoid, metres; 0 for
    // coincident points. The azimuths (radians, clockwise from north) are
    // filled when asked for: at point 1 toward point 2, and at point 2 on
    // the continuation of the line.
    static double ellipsoid_distance(double lon1, double lat1, double lon2, double lat2,
                                     double* forward_azimuth = nullptr,
                                     double* reverse_azimuth = nullptr);
    // world_distance + 0.5 truncated, and its square.
    static std::int32_t rounded_distance(World_point a, World_point b);
    static std::int64_t rounded_distance_squared(World_point a, World_point b);
};

// Course (clockwise from north) to a mathematical angle (counter-clockwise
// from east) in [-pi, pi).
float course_to_math_angle(float course);
float normalize_angle(float angle);           // into [-pi, pi)
float normalize_angle_positive(float angle);  // into [0, 2pi)

}  // namespace navcore
