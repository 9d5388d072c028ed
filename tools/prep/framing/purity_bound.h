// Whether a stretch is purer than a share, exactly as `tone_energy::purity` decides it, without
// its division where the answer is clear: asked for every window the framing looks at.
#pragma once

#include "tone_view.h"

// e.purity(n) > share, for n > 0 and share > 0: by products wherever they are clear by far more
// than their rounding, by the purity's own division only near a tie.
inline bool purer_than(const tone_energy& e, double n, double share) {
    if (!(e.power > 0)) {
        return false;
    }
    const double best = e.mark > e.space ? e.mark : e.space;
    const double x = 2 * best, y = n * e.power;
    const double bound = share * y;
    // Below normal numbers a product's rounding is not relative: the division decides there.
    if (bound > 1e-290) {
        if (x > bound * (1 + 1e-9)) {
            return true;
        }
        if (x < bound * (1 - 1e-9)) {
            return false;
        }
    }
    return x / y > share;
}
