#include "block_band.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A section of the kind the band is built from: b1 = +-2 b0 and b2 = b0, with b0 > 0.
bool is_unit_shaped(const biquad& s) {
    return s.b0 > 0 && s.b2 == s.b0 && std::fabs(std::fabs(s.b1) - 2 * s.b0) <= 1e-12 * s.b0;
}

// Stores each output and sums its square.
struct to_double {
    double* out;
    double energy = 0;
    void put(size_t i, double y) { out[i] = y; }
};
struct to_float {
    float* out;
    double energy = 0;
    void put(size_t i, double y) {
        out[i] = static_cast<float>(y);
        energy += y * y;
    }
};

// One section's step, the same arithmetic in the scalar and in the paired form.
double step(block_band::unit_section& s, double x) {
    const double y = x + s.z1;
    // The sum that does not wait for y first: y's product comes last.
    s.z1 = (s.twice * x + s.z2) - s.a1 * y;
    s.z2 = x - s.a2 * y;
    return y;
}

// `Sections` known when compiling: the loop over them unrolls and their state lives in locals.
template <size_t Sections, class In, class Out>
void run_sections(std::vector<block_band::unit_section>& sections, double gain, const In* in,
                  Out& out, size_t count) {
    std::array<block_band::unit_section, Sections> s;
    for (size_t k = 0; k < Sections; ++k) {
        s[k] = sections[k];
    }
    for (size_t i = 0; i < count; ++i) {
        double x = in[i];
        for (size_t k = 0; k < Sections; ++k) {
            x = step(s[k], x);
        }
        out.put(i, gain * x);
    }
    for (size_t k = 0; k < Sections; ++k) {
        sections[k] = s[k];
    }
}

// Two doubles side by side: one instruction works on both.
typedef double pair __attribute__((vector_size(16)));

// Four sections as a wavefront: at step t section k takes sample t - k, so the four are
// independent within a step and run two to a pair. The first and last three steps, where some
// sections have no sample, go one section at a time; every section sees the same arithmetic,
// in the same order, as in `run_sections`.
template <class In, class Out>
void run_wavefront(std::vector<block_band::unit_section>& sections, double gain, const In* in,
                   Out& out, size_t count) {
    constexpr size_t depth = 4;
    std::array<block_band::unit_section, depth> s;
    for (size_t k = 0; k < depth; ++k) {
        s[k] = sections[k];
    }
    // c[k]: section k's output at the step before.
    std::array<double, depth> c{};
    const auto partial_step = [&](size_t t) {
        std::array<double, depth> next = c;
        for (size_t k = 0; k < depth; ++k) {
            if (t >= k && t - k < count) {
                next[k] = step(s[k], k == 0 ? in[t] : c[k - 1]);
            }
        }
        c = next;
        if (t >= depth - 1 && t - (depth - 1) < count) {
            out.put(t - (depth - 1), gain * c[depth - 1]);
        }
    };
    for (size_t t = 0; t < depth - 1; ++t) {
        partial_step(t);
    }
    pair t1 = {s[0].twice, s[1].twice}, a1 = {s[0].a1, s[1].a1}, a2 = {s[0].a2, s[1].a2};
    pair z1 = {s[0].z1, s[1].z1}, z2 = {s[0].z2, s[1].z2};
    pair u1 = {s[2].twice, s[3].twice}, b1 = {s[2].a1, s[3].a1}, b2 = {s[2].a2, s[3].a2};
    pair w1 = {s[2].z1, s[3].z1}, w2 = {s[2].z2, s[3].z2};
    pair yp = {c[0], c[1]}, yq = {c[2], c[3]};
    for (size_t t = depth - 1; t < count; ++t) {
        const pair xp = {static_cast<double>(in[t]), yp[0]};
        const pair xq = {yp[1], yq[0]};
        yp = xp + z1;
        z1 = (t1 * xp + z2) - a1 * yp;
        z2 = xp - a2 * yp;
        yq = xq + w1;
        w1 = (u1 * xq + w2) - b1 * yq;
        w2 = xq - b2 * yq;
        out.put(t - (depth - 1), gain * yq[1]);
    }
    s[0].z1 = z1[0];
    s[1].z1 = z1[1];
    s[0].z2 = z2[0];
    s[1].z2 = z2[1];
    s[2].z1 = w1[0];
    s[3].z1 = w1[1];
    s[2].z2 = w2[0];
    s[3].z2 = w2[1];
    c = {yp[0], yp[1], yq[0], yq[1]};
    for (size_t t = std::max(count, depth - 1); t < count + depth - 1; ++t) {
        partial_step(t);
    }
    for (size_t k = 0; k < depth; ++k) {
        sections[k] = s[k];
    }
}

}  // namespace

block_band::block_band(band_filter f) : filter(std::move(f)) {
    bool all = !filter.sections.empty();
    for (const biquad& b : filter.sections) {
        all = all && is_unit_shaped(b) && b.z1 == 0 && b.z2 == 0;
    }
    if (!all) {
        return;
    }
    for (const biquad& b : filter.sections) {
        sections.push_back({b.b1 > 0 ? 2.0 : -2.0, b.a1, b.a2, 0, 0});
        gain *= b.b0;
    }
}

template <class In, class Out>
void block_band::run_into(const In* in, Out& out, size_t count) {
    // The demodulator's band has two sections per edge; without its high edge (at low rates),
    // two in all.
    switch (sections.size()) {
        case 4:
            run_wavefront(sections, gain, in, out, count);
            return;
        case 2:
            run_sections<2>(sections, gain, in, out, count);
            return;
        default:
            for (size_t i = 0; i < count; ++i) {
                out.put(i, filter.run(in[i]));
            }
    }
}

void block_band::run(const double* in, double* out, size_t count) {
    to_double o{out};
    run_into(in, o, count);
}

double block_band::run(const double* in, float* out, size_t count) {
    to_float o{out};
    run_into(in, o, count);
    return o.energy;
}

double block_band::run(const float* in, float* out, size_t count) {
    to_float o{out};
    run_into(in, o, count);
    return o.energy;
}
