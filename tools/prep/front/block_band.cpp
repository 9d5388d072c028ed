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
    void store(size_t i, double y) { out[i] = y; }
};
struct to_queue {
    block_band::queue& q;
    void store(size_t, double y) { q.put(static_cast<float>(y)); }
};
struct to_float {
    float* out;
    double energy = 0;
    void put(size_t i, double y) {
        out[i] = static_cast<float>(y);
        energy += y * y;
    }
    void store(size_t i, double y) { out[i] = static_cast<float>(y); }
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

// Section k's step at wavefront step t, where it takes sample t - 2k, if the block has that
// sample: the first and last six steps, where some sections have none, go one section at a
// time, with the same arithmetic, in the same order, as the steps of the whole wavefront.
// `c1[k]` and `c2[k]` are section k's outputs at the step before and the one before that; `x`
// the block's sample t, if it has one. Returns whether the step gives an output (the block's
// sample t - 6).
bool partial_step(std::array<block_band::unit_section, 4>& s, std::array<double, 4>& c1,
                  std::array<double, 4>& c2, size_t t, size_t count, double x) {
    std::array<double, 4> next = c1;
    for (size_t k = 0; k < 4; ++k) {
        if (t >= 2 * k && t - 2 * k < count) {
            next[k] = step(s[k], k == 0 ? x : c2[k - 1]);
        }
    }
    c2 = c1;
    c1 = next;
    return t >= block_band::wave_depth && t - block_band::wave_depth < count;
}

// Two doubles side by side: one instruction works on both.
typedef double pair __attribute__((vector_size(16)));

// Sections `first` and `first + 1` of a wave's lanes, side by side.
pair lanes(const double* v, size_t first) {
    return pair{v[block_band::lane(first)], v[block_band::lane(first + 1)]};
}

// The wavefront's next `steps` steps, sections 0 and 1 in one pair, 2 and 3 in the other; the
// state in locals for the loop.
template <class In, class Out>
void run_steps(block_band::wave<In>& w, Out& out, size_t steps) {
    const pair t1 = lanes(w.twice, 0), a1 = lanes(w.a1, 0), a2 = lanes(w.a2, 0);
    const pair u1 = lanes(w.twice, 2), b1 = lanes(w.a1, 2), b2 = lanes(w.a2, 2);
    pair z1 = lanes(w.z1, 0), z2 = lanes(w.z2, 0), yp = lanes(w.y, 0), ep = lanes(w.y_before, 0);
    pair w1 = lanes(w.z1, 2), w2 = lanes(w.z2, 2), yq = lanes(w.y, 2), eq = lanes(w.y_before, 2);
    const double gain = w.gain;
    double energy = w.energy;
    const In* const in = w.in;
    for (size_t t = 0; t < steps; ++t) {
        const pair xp = {static_cast<double>(in[t]), ep[0]};
        const pair xq = {ep[1], eq[0]};
        ep = yp;
        eq = yq;
        yp = xp + z1;
        // The sum that does not wait for y first: y's product comes last.
        z1 = (t1 * xp + z2) - a1 * yp;
        z2 = xp - a2 * yp;
        yq = xq + w1;
        w1 = (u1 * xq + w2) - b1 * yq;
        w2 = xq - b2 * yq;
        const double y = gain * yq[1];
        energy += y * y;
        out.store(t, y);
    }
    w.in = in + steps;
    w.energy = energy;
    for (size_t k = 0; k < 2; ++k) {
        const size_t p = block_band::lane(k), q = block_band::lane(k + 2);
        w.z1[p] = z1[k];
        w.z2[p] = z2[k];
        w.y[p] = yp[k];
        w.y_before[p] = ep[k];
        w.z1[q] = w1[k];
        w.z2[q] = w2[k];
        w.y[q] = yq[k];
        w.y_before[q] = eq[k];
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

template <class In>
block_band::wave<In> block_band::begin(const In* in, size_t count) {
    std::array<unit_section, 4> s;
    for (size_t k = 0; k < 4; ++k) {
        s[k] = sections[k];
    }
    std::array<double, 4> c1{}, c2{};
    for (size_t t = 0; t < wave_depth; ++t) {
        partial_step(s, c1, c2, t, count, t < count ? static_cast<double>(in[t]) : 0);
    }
    wave<In> w;
    w.in = in + std::min(count, wave_depth);
    w.count = count;
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = lane(k);
        w.twice[at] = s[k].twice;
        w.a1[at] = s[k].a1;
        w.a2[at] = s[k].a2;
        w.z1[at] = s[k].z1;
        w.z2[at] = s[k].z2;
        w.y[at] = c1[k];
        w.y_before[at] = c2[k];
    }
    w.gain = gain;
    return w;
}

template <class In>
size_t block_band::end(wave<In>& w, double* tail) {
    std::array<unit_section, 4> s;
    std::array<double, 4> c1, c2;
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = lane(k);
        s[k] = {w.twice[at], w.a1[at], w.a2[at], w.z1[at], w.z2[at]};
        c1[k] = w.y[at];
        c2[k] = w.y_before[at];
    }
    size_t given = 0;
    // Past the block's last sample: section 0 takes none.
    for (size_t t = std::max(w.count, wave_depth); t < w.count + wave_depth; ++t) {
        if (partial_step(s, c1, c2, t, w.count, 0)) {
            const double y = gain * c1[3];
            w.energy += y * y;
            tail[given++] = y;
        }
    }
    for (size_t k = 0; k < 4; ++k) {
        sections[k] = s[k];
    }
    return given;
}

template <class In>
void block_band::fill(wave<In>& w, queue& q, size_t steps) {
    to_queue out{q};
    run_steps(w, out, steps);
}

template void block_band::fill(wave<float>&, queue&, size_t);
template void block_band::fill(wave<double>&, queue&, size_t);
template block_band::wave<float> block_band::begin(const float*, size_t);
template block_band::wave<double> block_band::begin(const double*, size_t);
template size_t block_band::end(wave<float>&, double*);
template size_t block_band::end(wave<double>&, double*);

template <class In, class Out>
void block_band::run_into(const In* in, Out& out, size_t count) {
    // The demodulator's band has two sections per edge; without its high edge (at low rates),
    // two in all.
    switch (sections.size()) {
        case 4: {
            wave<In> w = begin(in, count);
            const size_t full = count - std::min(count, wave_depth);
            run_steps(w, out, full);
            double tail[wave_depth];
            const size_t last = end(w, tail);
            for (size_t i = 0; i < last; ++i) {
                out.store(full + i, tail[i]);
            }
            out.energy = w.energy;
            return;
        }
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
