#include "block_band.h"

#include <array>
#include <cmath>

namespace {

// A section of the kind the band is built from: b1 = +-2 b0 and b2 = b0, with b0 > 0.
bool is_unit_shaped(const biquad& s) {
    return s.b0 > 0 && s.b2 == s.b0 && std::fabs(std::fabs(s.b1) - 2 * s.b0) <= 1e-12 * s.b0;
}

// `Sections` known when compiling: the loop over them unrolls and their state lives in locals.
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

template <size_t Sections, class Out>
void run_sections(std::vector<block_band::unit_section>& sections, double gain, const double* in,
                  Out& out, size_t count) {
    std::array<block_band::unit_section, Sections> s;
    for (size_t k = 0; k < Sections; ++k) {
        s[k] = sections[k];
    }
    for (size_t i = 0; i < count; ++i) {
        double x = in[i];
        for (size_t k = 0; k < Sections; ++k) {
            const double y = x + s[k].z1;
            // The sum that does not wait for y first: y's product comes last.
            s[k].z1 = (s[k].twice * x + s[k].z2) - s[k].a1 * y;
            s[k].z2 = x - s[k].a2 * y;
            x = y;
        }
        out.put(i, gain * x);
    }
    for (size_t k = 0; k < Sections; ++k) {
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

template <class Out>
void block_band::run_into(const double* in, Out& out, size_t count) {
    // The demodulator's band has two sections per edge; without its high edge (at low rates),
    // two in all.
    switch (sections.size()) {
        case 4:
            run_sections<4>(sections, gain, in, out, count);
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
