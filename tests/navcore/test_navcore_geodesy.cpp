/*
 * Checks the map's global coordinate system. Longitudes in radians convert to 32-bit world units
 * with pi at 2^30. Latitudes go through a Mercator function up to mercator_limit and a linear part
 * beyond it. The tests also cover the sphere and ellipsoid distance functions and the angle
 * normalisers. References come from published geodesics, from exact figures for a 6371000 m
 * sphere, and from meridian_arc, which integrates the ellipsoid numerically so Vincenty's
 * iteration is not checked against itself. Log_capture catches the warning for pairs where it does
 * not converge.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "navcore_geodesy.h"
#include "runtime_log_capture.h"

using navcore::Map_global_csys;
using navcore::World_point;

namespace {

constexpr double pi = 3.14159265358979323846;
// A full turn is 2^31 units, so one radian is about 341.8 million units.
constexpr double units_per_radian = 2147483648.0 / pi / 2.0;

// The parts add as magnitudes and only the degrees set the sign. Southern latitudes are therefore
// written with all three parts negative, but radians(0, -30) would still come out positive.
double radians(double degrees, double minutes = 0, double seconds = 0) {
    const double value = std::fabs(degrees) + std::fabs(minutes) / 60.0 + std::fabs(seconds) / 3600.0;
    return (degrees < 0 ? -value : value) * pi / 180.0;
}

// Length of the WGS-84 meridian between two latitudes, by Simpson's rule over
// the meridian's radius of curvature: an oracle independent of Vincenty.
double meridian_arc(double lat1, double lat2) {
    const double f = Map_global_csys::ellipsoid_f;
    const double a = Map_global_csys::ellipsoid_a;
    // e2 is the squared eccentricity, and radius is the meridian's radius of curvature a(1 - e2) /
    // (1 - e2 sin^2 lat)^1.5.
    const double e2 = f * (2 - f);
    const auto radius = [&](double lat) {
        return a * (1 - e2) / std::pow(1 - e2 * std::sin(lat) * std::sin(lat), 1.5);
    };
    // Simpson's rule needs an even number of intervals. Interior points take weight 4 at odd i and
    // 2 at even i. The final fabs makes the result independent of the order of the latitudes.
    const int n = 20000;
    const double h = (lat2 - lat1) / n;
    double sum = radius(lat1) + radius(lat2);
    for (int i = 1; i < n; ++i)
        sum += radius(lat1 + i * h) * (i % 2 ? 4 : 2);
    return std::fabs(sum * h / 3);
}

}  // namespace

TEST(WorldCoordinates, LongitudesRoundHalfAwayFromZero) {
    const struct {
        double lon;
        std::int32_t x;
    } cases[] = {
        {pi, 1073741824},          {-pi, -1073741824},
        {0.0, 0},                  {10.5 / units_per_radian, 11},
        {-10.5 / units_per_radian, -11}, {10.49 / units_per_radian, 10},
        {pi / 2, 536870912},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Map_global_csys::lon_lat_to_world(c.lon, 0.0).x, c.x) << c.lon;
}

// Converting back yields a value half a unit nearer zero: 11 comes back as 10.5 units, which
// rounds away from zero to 11 again. So x survives the round trip exactly.
TEST(WorldCoordinates, RoundTripsMoveAPointAtMostOneUnitTowardZero) {
    const struct {
        std::int32_t x;
        double units;  // the longitude it converts to, in units
    } cases[] = {{11, 10.5}, {-11, -10.5}, {0, 0.0}, {1073741824, 1073741823.5}, {1, 0.5}};
    for (const auto& c : cases) {
        double lon, lat;
        Map_global_csys::world_to_lon_lat(c.x, 0, lon, lat);
        EXPECT_DOUBLE_EQ(lon * units_per_radian, c.units) << c.x;
        EXPECT_EQ(Map_global_csys::lon_lat_to_world(lon, lat).x, c.x) << c.x;
    }
    // y goes through the Mercator functions, so the edge of its interval may
    // land on either side: it comes back unchanged or one unit nearer zero.
    for (std::int32_t y : {0, 1, -1, 123456789, -987654321, 1073741824, -1073741824, 1100000000}) {
        double lon, lat;
        Map_global_csys::world_to_lon_lat(5, y, lon, lat);
        const std::int32_t back = Map_global_csys::lon_lat_to_world(lon, lat).y;
        // y - (y > 0) + (y < 0) is y moved one unit toward zero, e.g. 123456789 becomes 123456788
        // and -1 becomes 0.
        EXPECT_TRUE(back == y || back == y - (y > 0) + (y < 0)) << y << " -> " << back;
    }
}

TEST(WorldCoordinates, MercatorMeetsTheLinearPartAtTheLimitLatitude) {
    const double limit = Map_global_csys::mercator_limit;
    // Both at mercator_limit and one step below it, y is 2^30, so the two branches meet without a
    // jump. The degree latitude in the next check gives the same value.
    EXPECT_EQ(Map_global_csys::lon_lat_to_world(0, limit).y, 1073741824);  // linear branch
    EXPECT_EQ(Map_global_csys::lon_lat_to_world(0, std::nextafter(limit, 0.0)).y, 1073741824);
    EXPECT_EQ(Map_global_csys::lon_lat_to_world(0, radians(85.0511287798066)).y, 1073741824);
    EXPECT_EQ(Map_global_csys::lon_lat_to_world(0, -limit).y, -1073741824);
    // The linear branch continues past 2^30: the north pole gives about 1.136e9, and the south
    // pole gives its negative.
    const std::int32_t pole = Map_global_csys::lon_lat_to_world(0, pi / 2).y;
    EXPECT_NEAR(pole, 1.136e9, 0.001e9);
    EXPECT_EQ(Map_global_csys::lon_lat_to_world(0, -pi / 2).y, -pole);
    EXPECT_NEAR(Map_global_csys::inverse_mercator_y(Map_global_csys::mercator_y(0.7)), 0.7, 1e-15);
    EXPECT_DOUBLE_EQ(Map_global_csys::inverse_mercator_y(Map_global_csys::mercator_y(1.55)), 1.55);
}

TEST(SphereDistances, HaversineAndWorldDistancesMatchReferenceFigures) {
    EXPECT_EQ(Map_global_csys::haversine_distance(0.3, 0.4, 0.3, 0.4), 0.0);
    // 20015086.796 is pi * 6371000, half the sphere's circumference, and a quarter turn along a
    // meridian is half of that.
    EXPECT_NEAR(Map_global_csys::haversine_distance(0, 0, pi, 0), 20015086.796, 0.0005);
    EXPECT_NEAR(Map_global_csys::haversine_distance(0, 0, 0, pi / 2), 20015086.796 / 2, 0.0005);
    const World_point a{0, 0};
    const World_point b{1073741824, 0};
    EXPECT_NEAR(Map_global_csys::world_distance(a, b), 20015086.796, 0.01);
    // Worked: 1000 units comes back as 999.5 units, and 999.5 * 2pi*6371000 / 2^31 is about 18.63
    // m, which rounds to 19. The squared form squares that rounded value, giving 361.
    EXPECT_EQ(Map_global_csys::rounded_distance(a, World_point{1000, 0}), 19);  // 18.63 m
    EXPECT_EQ(Map_global_csys::rounded_distance_squared(a, World_point{1000, 0}), 361);
    // b comes back as 2^30 - 0.5 units, about 0.009 m short of the half circumference, which still
    // rounds to 20015087.
    EXPECT_EQ(Map_global_csys::rounded_distance(a, b), 20015087);
    EXPECT_EQ(Map_global_csys::rounded_distance_squared(a, b), 20015087LL * 20015087LL);
    // One unit of x is 2*pi*R / 2^31 on the equator and half that at 60
    // degrees. Both ends move half a unit toward zero: from -500 to 500 the
    // span shrinks to 999 units, from 10 to 1010 it stays 1000.
    const double unit = 2 * pi * 6371000.0 / 2147483648.0;
    EXPECT_NEAR(Map_global_csys::units_to_meters_at(1000, World_point{-500, 0}), 999 * unit, 1e-6);
    EXPECT_NEAR(Map_global_csys::units_to_meters_at(1000, World_point{10, 0}), 1000 * unit, 1e-6);
    World_point at60 = Map_global_csys::lon_lat_to_world(0, pi / 3);
    at60.x = 10;
    // At 60 degrees the cosine is 0.5, so the same span from 10 to 1010 is half as long.
    EXPECT_NEAR(Map_global_csys::units_to_meters_at(1000, at60), 500 * unit, 1e-6);
}

TEST(SphereDistances, PlanarDistanceToARectangle) {
    const double w = 0.10, s = 0.70, e = 0.11, n = 0.71, r = 6371000.0;
    // The rectangle runs from w to e and from s to n, in radians. A longitude gap is scaled by the
    // cosine of the point's own latitude, as the south-east case at 0.68 shows.
    const struct {
        double lon, lat, expected;
    } cases[] = {
        {0.105, 0.705, 0.0},                                   // inside
        {0.10, 0.71, 0.0},                                     // on the corner
        {0.12, 0.705, r * 0.01 * std::cos(0.705)},             // east: longitude part only
        {0.09, 0.705, r * 0.01 * std::cos(0.705)},             // west
        {0.105, 0.73, r * 0.02},                               // north: latitude part only
        {0.12, 0.68, std::hypot(r * 0.01 * std::cos(0.68), r * 0.02)},  // south-east
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Map_global_csys::planar_distance(c.lon, c.lat, w, s, e, n), c.expected, 1e-6)
            << c.lon << "," << c.lat;
}

// Each geodesic is checked in both directions to within a millimetre. On the equator the distance
// is a times the longitude gap, taken the short way across the date line: 2pi - 6 radians between
// 3 and -3.
TEST(EllipsoidDistance, VincentyMatchesKnownGeodesicsWithinOneMillimetre) {
    const double a = Map_global_csys::ellipsoid_a;
    const struct {
        double lon1, lat1, lon2, lat2, metres;
    } cases[] = {
        // Flinders Peak to Buninyong (the classic published example).
        {radians(144, 25, 29.52440), radians(-37, -57, -3.72030), radians(143, 55, 35.38390),
         radians(-37, -39, -10.15610), 54972.271},
        // Along the equator a geodesic is the equator itself: a * dlon.
        {0.0, 0.0, 1.0, 0.0, a * 1.0},
        {-0.2, 0.0, pi / 2 - 0.2, 0.0, a * pi / 2},
        {3.0, 0.0, -3.0, 0.0, a * (2 * pi - 6.0)},  // across the date line
        // Along a meridian: the meridian arc.
        {0.3, 0.0, 0.3, pi / 2, meridian_arc(0.0, pi / 2)},
        {0.0, 0.0, 0.0, radians(45), meridian_arc(0.0, radians(45))},
        {2.0, radians(-60), 2.0, radians(10), meridian_arc(radians(-60), radians(10))},
        {-1.0, radians(51.5), -1.0, radians(51.5001), meridian_arc(radians(51.5), radians(51.5001))},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Map_global_csys::ellipsoid_distance(c.lon1, c.lat1, c.lon2, c.lat2), c.metres,
                    0.001)
            << c.lon1 << "," << c.lat1 << " -> " << c.lon2 << "," << c.lat2;
        EXPECT_NEAR(Map_global_csys::ellipsoid_distance(c.lon2, c.lat2, c.lon1, c.lat1), c.metres,
                    0.001)
            << "reversed";
    }
    // The oracle itself is pinned to a fixed figure for the quarter meridian.
    EXPECT_NEAR(meridian_arc(0.0, pi / 2), 10001965.729, 0.001) << "the oracle itself";
}

// Azimuths run clockwise from north within -pi to pi, so 306 degrees appears as 306 - 360. East
// along the equator is pi/2 and west is -pi/2. The reverse value is the direction of travel at the
// end point, so the published back azimuth appears less pi.
TEST(EllipsoidDistance, AzimuthsFollowTheDirectionOfTravel) {
    double forward = 0, reverse = 0;
    Map_global_csys::ellipsoid_distance(radians(144, 25, 29.52440), radians(-37, -57, -3.72030),
                                        radians(143, 55, 35.38390), radians(-37, -39, -10.15610),
                                        &forward, &reverse);
    // 306d52'05.37" at the start; 127d10'25.07" back from the end.
    EXPECT_NEAR(forward, radians(306, 52, 5.37) - 2 * pi, radians(0, 0, 0.01));
    EXPECT_NEAR(reverse, radians(127, 10, 25.07) - pi, radians(0, 0, 0.01));
    Map_global_csys::ellipsoid_distance(0, 0, 0.5, 0, &forward, &reverse);
    EXPECT_NEAR(forward, pi / 2, 1e-12);
    Map_global_csys::ellipsoid_distance(0.5, 0, 0, 0, &forward, &reverse);
    EXPECT_NEAR(forward, -pi / 2, 1e-12);
}

// Coincident points give exactly 0. For nearly opposite points the iteration does not converge:
// one level 2 warning is logged, and a distance above 19000 km is still returned.
TEST(EllipsoidDistance, CoincidentPointsGiveZeroAndNearAntipodesWarn) {
    auto& log = runtime_test::Log_capture::start();
    EXPECT_EQ(Map_global_csys::ellipsoid_distance(0.4, 0.6, 0.4, 0.6), 0.0);
    const double d = Map_global_csys::ellipsoid_distance(0.0, 0.5, pi - 0.0001, -0.5);
    EXPECT_GT(d, 1.9e7);
    EXPECT_EQ(log.lines_with("failed to converge").size(), 1u);
    EXPECT_EQ(log.lines_with("failed to converge")[0].level, 2);
}

// The angle is pi/2 minus the course, normalised into [-pi, pi). Course 3pi/2 gives -pi, and
// course -pi/2 gives pi, which wraps to -pi. Course 2pi gives -3pi/2, which wraps to pi/2.
TEST(Angles, CoursesBecomeMathematicalAnglesInTheHalfOpenRange) {
    const float fpi = static_cast<float>(pi);
    const struct {
        float course;
        float angle;
    } cases[] = {
        {0.0f, fpi / 2}, {fpi / 2, 0.0f}, {fpi, -fpi / 2}, {3 * fpi / 2, -fpi}, {-fpi / 2, -fpi},
        {2 * fpi, fpi / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(navcore::course_to_math_angle(c.course), c.angle, 1e-6) << c.course;
    EXPECT_LT(navcore::course_to_math_angle(3 * fpi / 2), 0.0f) << "-pi, never +pi";
    // Steps of 0.37 from -20 to 20 cover several turns each way. A remainder near 0 shows that the
    // positive form differs from the input by whole turns only.
    for (float a = -20.0f; a < 20.0f; a += 0.37f) {
        const float n = navcore::normalize_angle(a);
        EXPECT_GE(n, -fpi);
        EXPECT_LT(n, fpi);
        const float p = navcore::normalize_angle_positive(a);
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 2 * fpi);
        EXPECT_NEAR(std::remainder(static_cast<double>(p) - a, 2 * pi), 0.0, 1e-5);
    }
}
