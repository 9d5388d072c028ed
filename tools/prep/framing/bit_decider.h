// Decides a cell's bit: by the energies of the two tones, or coherently on the tone's phase
// (see tone_phase) once that holds. Either way each tone is taken against its own strength in
// the record: a worn head or a recorder's filter leaves one tone weaker than the other.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tone_phase.h"
#include "tone_view.h"

struct bit_decision {
    uint8_t bit = 0;         // 1 mark, 0 space
    bool sure_mark = false;  // a mark sure enough to be idle time where a start bit was due
    double sureness = 0;     // 0 to 1, for the report
};

// Each tone's correlation over a cell, |z|: what both the decision by energy and the tones'
// strengths take, so a cell's two square roots are taken once.
struct tone_strengths {
    double mark = 0, space = 0;
    explicit tone_strengths(const tone_energy& e) {
#if defined(__SSE2__)
        // Both in one instruction, each the one std::sqrt gives.
        const __m128d roots = _mm_sqrt_pd(_mm_set_pd(e.space, e.mark));
        mark = _mm_cvtsd_f64(roots);
        space = _mm_cvtsd_f64(_mm_unpackhi_pd(roots, roots));
#else
        mark = std::sqrt(e.mark);
        space = std::sqrt(e.space);
#endif
    }
};

struct bit_decider {
    // A record's tones start out equally strong, at its sync field's level.
    void start(double level) { mark_level = space_level = level; }

    // By the energies, as a ratio, so that a dropout, which weakens both alike, does not tip
    // the balance.
    bit_decision by_energy(const tone_energy& e, const tone_strengths& t) const;
    // On the phase, with the next cell where it is held (`next_mark`: known to be a mark).
    bit_decision by_phase(const tone_phase& phase, const tone_phase::cell& now,
                          const tone_phase::cell* next, bool next_mark) const;
    // The decided tone's strength follows its cell's correlation.
    void follow(uint8_t bit, const tone_strengths& t);

  private:
    double mark_level = 0, space_level = 0;  // each tone's correlation over a cell, lately
};
