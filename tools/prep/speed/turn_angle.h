// The angle of a complex number, as std::arg gives it to within 2 units in the last place
// (about 4e-16 rad), at about half the cost: the speed tracker takes two every hop. A rational
// approximation of the arc tangent on [-tan(pi/8), tan(pi/8)], the rest by symmetry.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

// atan(u) for |u| <= tan(pi/8), for a double or a pair of them: the same arithmetic either way.
template <typename T>
inline T arc_tangent_near_zero(T u) {
    const T s = u * u;
    const T p = (((-8.750608600031904122785e-1 * s - 1.615753718733365076637e1) * s -
                  7.500855792314704667340e1) *
                     s -
                 1.228866684490136173410e2) *
                    s -
                6.485021904942025371773e1;
    const T q = ((((s + 2.485846490142306297962e1) * s + 1.650270098316988542046e2) * s +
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

// Two angles at once, each exactly the one `turn_angle` gives: the same arithmetic side by side,
// one instruction for the two (the tracker takes a hop's turn and a half bit's at every hop, a
// long chain of dependent steps each, two divisions among them). Plain SSE2: no fused
// multiply-add, which would round otherwise.
inline std::array<double, 2> turn_angles(std::complex<double> first, std::complex<double> second) {
    typedef double pair __attribute__((vector_size(16)));
    typedef long long mask __attribute__((vector_size(16)));
    const pair x = {first.real(), second.real()};
    const pair y = {first.imag(), second.imag()};
    const mask sign = {static_cast<long long>(0x8000000000000000ull),
                       static_cast<long long>(0x8000000000000000ull)};
    const pair ax = reinterpret_cast<pair>(reinterpret_cast<mask>(x) & ~sign);
    const pair ay = reinterpret_cast<pair>(reinterpret_cast<mask>(y) & ~sign);
    const mask steep = ay > ax;
    const pair big = steep ? ay : ax, small = steep ? ax : ay;
    if (big[0] == 0 || big[1] == 0) {
        return {turn_angle(first), turn_angle(second)};
    }
    constexpr double tan_pi_8 = 0.41421356237309504880;
    const mask far = small > tan_pi_8 * big;
    const pair u = (far ? small - big : small) / (far ? small + big : big);
    const pair zero = {0, 0};
    const pair quarter = zero + std::numbers::pi / 4;
    pair a = (far ? quarter : zero) + arc_tangent_near_zero(u);
    a = steep ? std::numbers::pi / 2 - a : a;
    a = x < 0 ? std::numbers::pi - a : a;
    a = reinterpret_cast<pair>(reinterpret_cast<mask>(a) ^ (reinterpret_cast<mask>(y) & sign));
    return {a[0], a[1]};
}
