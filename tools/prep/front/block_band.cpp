#include "block_band.h"

#include <array>

namespace {

// `Sections` known when compiling: the loop over them unrolls and their state lives in locals.
template <size_t Sections>
void run_sections(std::vector<biquad>& sections, const double* in, double* out, size_t count) {
    std::array<biquad, Sections> s;
    for (size_t k = 0; k < Sections; ++k) {
        s[k] = sections[k];
    }
    for (size_t i = 0; i < count; ++i) {
        double x = in[i];
        for (size_t k = 0; k < Sections; ++k) {
            x = s[k].run(x);
        }
        out[i] = x;
    }
    for (size_t k = 0; k < Sections; ++k) {
        sections[k] = s[k];
    }
}

}  // namespace

void block_band::run(const double* in, double* out, size_t count) {
    // The demodulator's band has two sections per edge; without its high edge (at low rates),
    // two in all.
    switch (filter.sections.size()) {
        case 4:
            run_sections<4>(filter.sections, in, out, count);
            return;
        case 2:
            run_sections<2>(filter.sections, in, out, count);
            return;
        default:
            for (size_t i = 0; i < count; ++i) {
                out[i] = filter.run(in[i]);
            }
    }
}
