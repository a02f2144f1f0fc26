/*
 * Converts between longitude/latitude in radians and 32-bit world coordinates, where 2^31 units
 * make a full turn and y is a Mercator ordinate scaled the same way. It measures great-circle
 * distances on a sphere, distances to a lon/lat box, and ellipsoid distances found by iteration.
 * Every double-to-integer step goes through truncate_to_int32, so results beyond 32 bits saturate
 * and NaN becomes 0. World distances first decode both points to radians and then use the
 * spherical formula. The angle helpers wrap float radians into one turn and turn a course into a
 * mathematical angle.
 */
#include "navcore_geodesy.h"

#include <cmath>
#include <limits>

#include "navcore_log.h"

namespace navcore {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double units_per_turn = 2147483648.0;  // 2^31
constexpr double convergence = 1e-12;
constexpr int iteration_limit = 42;

double sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// Truncates toward zero; values beyond the 32-bit range saturate and NaN
// gives 0 rather than an undefined conversion.
std::int32_t truncate_to_int32(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t to_units(double radians) {
    // Adds half a unit away from zero before truncating, so values round to nearest: 0.6 units
    // gives 1, -0.6 gives -1, and pi/2 radians gives 536870912.
    return truncate_to_int32(radians * units_per_turn / pi / 2.0 + 0.5 * sign(radians));
}

double from_units(std::int32_t units) {
    const double u = static_cast<double>(units);
    // Removes the same half unit toward zero that to_units added, so 0 stays 0.
    return (u - 0.5 * sign(u)) * pi * 2.0 / units_per_turn;
}

double square(double v) { return v * v; }

// Longitude difference wrapped into (-pi, pi]: the direction matters for the
// azimuths only, the distance is the same either way.
double longitude_difference(double lon1, double lon2) {
    // fmod keeps the sign of lon2 - lon1, so d starts in (-2pi, 2pi) before wrapping. For lon1 3.0
    // and lon2 -3.0, the raw -6.0 becomes about 0.283.
    double d = std::fmod(lon2 - lon1, 2.0 * pi);
    if (d > pi)
        d -= 2.0 * pi;
    else if (d <= -pi)
        d += 2.0 * pi;
    return d;
}

}  // namespace

World_point Map_global_csys::lon_lat_to_world(double lon, double lat) {
    const double m = mercator_y(lat);
    // Mercator y has the sign of the latitude, so sign(lat) gives the same half-unit rounding as
    // to_units.
    return World_point{to_units(lon), truncate_to_int32(m * units_per_turn / pi / 2.0 +
                                                        0.5 * sign(lat))};
}

void Map_global_csys::world_to_lon_lat(std::int32_t x, std::int32_t y, double& lon, double& lat) {
    lon = from_units(x);
    lat = inverse_mercator_y(from_units(y));
}

double Map_global_csys::mercator_y(double lat) {
    // Inside the limit this is the Mercator ordinate ln(tan + sec). Beyond it, y grows linearly
    // with latitude and reaches ±pi at ±mercator_limit; inverse_mercator_y undoes that branch for
    // |m| >= pi.
    if (std::fabs(lat) < mercator_limit)
        return std::log(std::tan(lat) + 1.0 / std::cos(lat));
    return lat * pi / mercator_limit;
}

double Map_global_csys::inverse_mercator_y(double m) {
    if (std::fabs(m) < pi)
        return std::atan(std::sinh(m));
    return m / pi * mercator_limit;
}

double Map_global_csys::haversine_distance(double lon1, double lat1, double lon2, double lat2) {
    // h is the haversine of the central angle; atan2 of sqrt(h) and sqrt(1 - h) gives half that
    // angle, hence the factor 2.
    const double h = square(std::sin((lat2 - lat1) / 2.0)) +
                     std::cos(lat1) * std::cos(lat2) * square(std::sin((lon2 - lon1) / 2.0));
    return 2.0 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * sphere_radius;
}

double Map_global_csys::world_distance(World_point a, World_point b) {
    double lon1, lat1, lon2, lat2;
    world_to_lon_lat(a.x, a.y, lon1, lat1);
    world_to_lon_lat(b.x, b.y, lon2, lat2);
    return haversine_distance(lon1, lat1, lon2, lat2);
}

double Map_global_csys::units_to_meters_at(std::int32_t n, World_point p) {
    // Moves n units east at p's own y, saturating at the 32-bit range, so the result is the length
    // of n units at p's latitude.
    const World_point q{truncate_to_int32(static_cast<double>(p.x) + n), p.y};
    return world_distance(p, q);
}

double Map_global_csys::planar_distance(double lon, double lat, double west, double south,
                                        double east, double north) {
    // Zero for a point inside the box. East-west gaps are scaled by the cosine of the point's own
    // latitude, so a point on the equator 0.01 rad west of the box is 0.01 times sphere_radius
    // away.
    double sum = 0.0;
    if (lon < west)
        sum += square(sphere_radius * (west - lon) * std::cos(lat));
    else if (east < lon)
        sum += square(sphere_radius * (lon - east) * std::cos(lat));
    if (lat < south)
        sum += square(sphere_radius * (south - lat));
    else if (north < lat)
        sum += square(sphere_radius * (lat - north));
    return std::sqrt(sum);
}

double Map_global_csys::ellipsoid_distance(double lon1, double lat1, double lon2, double lat2,
                                           double* forward_azimuth, double* reverse_azimuth) {
    const double a = ellipsoid_a, b = ellipsoid_b, f = ellipsoid_f;
    // Reduced latitudes on the auxiliary sphere, derived from the flattening f.
    const double u1 = std::atan((1 - f) * std::tan(lat1));
    const double u2 = std::atan((1 - f) * std::tan(lat2));
    const double sin_u1 = std::sin(u1), cos_u1 = std::cos(u1);
    const double sin_u2 = std::sin(u2), cos_u2 = std::cos(u2);
    const double l = longitude_difference(lon1, lon2);
    double lambda = l;
    double sin_sigma = 0, cos_sigma = 0, sigma = 0, cos2_alpha = 0, cos_2sigma_m = 0;
    double sin_lambda = 0, cos_lambda = 0;
    double change = 0;
    int iteration = 0;
    // Iterates lambda, the longitude difference on the auxiliary sphere, starting from l. For
    // identical points sin_sigma is 0 and the quotient below is NaN, so the loop ends at once and
    // the NaN distance is returned as 0.
    for (;;) {
        sin_lambda = std::sin(lambda);
        cos_lambda = std::cos(lambda);
        sin_sigma = std::sqrt(square(cos_u2 * sin_lambda) +
                              square(cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_lambda));
        cos_sigma = sin_u1 * sin_u2 + cos_u1 * cos_u2 * cos_lambda;
        sigma = std::atan2(sin_sigma, cos_sigma);
        const double sin_alpha = cos_u1 * cos_u2 * sin_lambda / sin_sigma;
        cos2_alpha = 1 - square(sin_alpha);
        cos_2sigma_m = cos_sigma - 2 * sin_u1 * sin_u2 / cos2_alpha;
        if (std::isnan(cos_2sigma_m))
            cos_2sigma_m = 0;  // both points on the equator
        const double c = f / 16 * cos2_alpha * (4 + f * (4 - 3 * cos2_alpha));
        const double next = l + (1 - c) * f * sin_alpha *
                                    (sigma + c * sin_sigma *
                                                 (cos_2sigma_m +
                                                  c * cos_sigma * (-1 + 2 * square(cos_2sigma_m))));
        change = std::fabs(next - lambda);
        lambda = next;
        // Written as a negated comparison so a NaN change also ends the loop.
        if (!(change > convergence))
            break;
        // After 42 passes the last lambda is used as it stands, with a warning.
        if (++iteration == iteration_limit) {
            se_log_warn("Map_global_csys::ellipsoid_distance(%lf, %lf, %lf, %lf): failed to "
                        "converge, d %lf",
                        lon1, lat1, lon2, lat2, change);
            break;
        }
    }
    // u_sq, big_a and big_b are the series terms that turn the angle sigma into a length along the
    // ellipsoid.
    const double u_sq = cos2_alpha * (a * a - b * b) / (b * b);
    const double big_a = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)));
    const double big_b = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)));
    const double delta_sigma =
        big_b * sin_sigma *
        (cos_2sigma_m + big_b / 4 *
                            (cos_sigma * (-1 + 2 * square(cos_2sigma_m)) -
                             big_b / 6 * cos_2sigma_m * (-3 + 4 * square(sin_sigma)) *
                                 (-3 + 4 * square(cos_2sigma_m))));
    const double distance = b * big_a * (sigma - delta_sigma);
    if (forward_azimuth)
        *forward_azimuth =
            std::atan2(cos_u2 * sin_lambda, cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_lambda);
    if (reverse_azimuth)
        *reverse_azimuth =
            std::atan2(cos_u1 * sin_lambda, -sin_u1 * cos_u2 + cos_u1 * sin_u2 * cos_lambda);
    return std::isnan(distance) ? 0.0 : distance;
}

std::int32_t Map_global_csys::rounded_distance(World_point a, World_point b) {
    // Adding 0.5 before truncating rounds the non-negative distance to nearest: 12.5 m gives 13.
    return truncate_to_int32(world_distance(a, b) + 0.5);
}

std::int64_t Map_global_csys::rounded_distance_squared(World_point a, World_point b) {
    // Squared in 64 bits, since a distance near 2^31 would overflow 32 bits when squared.
    const std::int64_t d = rounded_distance(a, b);
    return d * d;
}

float normalize_angle_positive(float angle) {
    const float two_pi = 2.0f * static_cast<float>(pi);
    // Floor in double counts whole turns, putting the result in one turn from 0: -1 becomes -1 +
    // 2pi, about 5.283.
    const double turns = std::floor(static_cast<double>(angle) / static_cast<double>(two_pi));
    return angle - two_pi * static_cast<float>(turns);
}

float normalize_angle(float angle) {
    const float half_turn = static_cast<float>(pi);
    // Shifting by half a turn around normalize_angle_positive centres the result on 0, in [-pi,
    // pi).
    return normalize_angle_positive(angle + half_turn) - half_turn;
}

float course_to_math_angle(float course) {
    // Reflects the course about pi/4 and wraps it: course 0 gives pi/2 and course pi/2 gives 0.
    return normalize_angle(static_cast<float>(pi) / 2.0f - course);
}

}  // namespace navcore
