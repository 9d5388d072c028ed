// The angle of a complex number, as std::arg gives it to within 2 units in the last place
// (about 4e-16 rad), at about half the cost: a reader that follows the tones' phase takes one every
// cell. A rational approximation of the arc tangent on [-tan(pi/8), tan(pi/8)], the rest by
// symmetry.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

// atan(u) for |u| <= tan(pi/8).
inline double arc_tangent_near_zero(double u) {
    const double s = u * u;
    const double p = (((-8.750608600031904122785e-1 * s - 1.615753718733365076637e1) * s -
                       7.500855792314704667340e1) *
                          s -
                      1.228866684490136173410e2) *
                         s -
                     6.485021904942025371773e1;
    const double q = ((((s + 2.485846490142306297962e1) * s + 1.650270098316988542046e2) * s +
                       4.328810604912902668951e2) *
                          s +
                      4.853903996359136964868e2) *
                         s +
                     1.945506571482613964425e2;
    return u + u * (s * p / q);
}

inline double turn_angle(std::complex<double> z) {
    const double x = z.real(), y = z.imag();
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const double big = steep ? ay : ax, small = steep ? ax : ay;
    if (big == 0) {
        return std::atan2(y, x);  // zero: its signs as the library takes them
    }
    // atan(small / big), from pi/4 down where the ratio passes tan(pi/8).
    constexpr double tan_pi_8 = 0.41421356237309504880;
    const bool far = small > tan_pi_8 * big;
    const double u = far ? (small - big) / (small + big) : small / big;
    double a = (far ? std::numbers::pi / 4 : 0.0) + arc_tangent_near_zero(u);
    a = steep ? std::numbers::pi / 2 - a : a;
    a = x < 0 ? std::numbers::pi - a : a;
    return std::signbit(y) ? -a : a;
}
