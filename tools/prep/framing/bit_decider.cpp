#include "bit_decider.h"

#include <algorithm>
#include <cmath>

namespace {

// A mark this sure where a start bit was due is idle time.
constexpr double idle_margin = 0.3;
// The same for a coherent decision, each tone against its own strength.
constexpr double coherent_idle_margin = 0.2;
// How much of each cell's correlation goes into its tone's strength: about 20 cells.
constexpr double level_follow = 0.01;

}  // namespace

bit_decision bit_decider::by_energy(const tone_energy& e, const tone_strengths& t) const {
    const double m = t.mark, s = t.space;
    bit_decision b;
    b.bit = m * space_level > s * mark_level ? 1 : 0;
    const double soft = e.soft();
    b.sure_mark = b.bit == 1 && soft > idle_margin;
    b.sureness = std::fabs(soft);
    return b;
}

bit_decision bit_decider::by_phase(const tone_phase& phase, const tone_phase::cell& now,
                                   const tone_phase::cell* next, bool next_mark) const {
    const double margin = phase.margin(now, next, next_mark, mark_level, space_level);
    bit_decision b;
    b.bit = margin > 0 ? 1 : 0;
    b.sure_mark = margin > coherent_idle_margin;
    b.sureness = std::min(1.0, std::fabs(margin) / 2);  // two cells' worth at most
    return b;
}

void bit_decider::follow(uint8_t bit, const tone_strengths& t) {
    const double m = t.mark, s = t.space;
    (bit == 1 ? mark_level : space_level) +=
        level_follow * ((bit == 1 ? m : s) - (bit == 1 ? mark_level : space_level));
}
