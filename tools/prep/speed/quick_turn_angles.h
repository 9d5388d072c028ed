// Two angles of complex numbers at once, as std::arg gives them to within 2e-10 rad: the speed
// tracker's turns, where noise scatters a window's turn by far more. A polynomial of the arc
// tangent on [-tan(pi/8), tan(pi/8)], the rest by symmetry: one division for the two, and a
// short chain of steps after it.
#pragma once

#include <array>
#include <complex>
#include <numbers>

inline std::array<double, 2> quick_turn_angles(std::complex<double> first,
                                               std::complex<double> second) {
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
    constexpr double tan_pi_8 = 0.41421356237309504880;
    const mask far = small > tan_pi_8 * big;
    const pair zero = {0, 0};
    const pair one = zero + 1;
    // A zero takes u = 0: its angle then follows from the signs, as the library's does.
    const pair u = (far ? small - big : small) / (big == 0 ? one : far ? small + big : big);
    // atan(u) = u + u s P(s), s = u^2: least squares on Chebyshev nodes, by Estrin's scheme.
    const pair s = u * u;
    const pair s2 = s * s;
    const pair p =
        (-0.33333301161570433 + 0.19997816437417776 * s) +
        s2 * ((-0.14233340063764222 + 0.10528944784496913 * s) + s2 * -0.05932703144010112);
    const pair quarter = zero + std::numbers::pi / 4;
    pair a = (far ? quarter : zero) + (u + u * (s * p));
    a = steep ? std::numbers::pi / 2 - a : a;
    a = reinterpret_cast<mask>(x) < 0 ? std::numbers::pi - a : a;
    a = reinterpret_cast<pair>(reinterpret_cast<mask>(a) ^ (reinterpret_cast<mask>(y) & sign));
    return {a[0], a[1]};
}
