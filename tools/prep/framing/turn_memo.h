// The tape time and the mixers' turn (`tone_view::turn`) at the last few positions asked for.
// The readers on the phase ask at every cell's edges, and mostly twice at each: a cell's end is
// the next cell's start, and the next cell is read ahead of its turn; and the two such readers
// of a record share one memo, their cells mostly starting at the same samples. A position's
// tape time and turn never change once the view holds it. The turn is made from the view's
// tape time as tone_view::turn makes it, by quick_turn: within a few units of the last place of
// that.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "small_turns.h"
#include "tape_signal.h"
#include "tone_view.h"

class turn_memo {
  public:
    struct edge {
        double tape;  // tone_view::tape_time
        cplx turn;
    };
    edge at(const tone_view& d, uint64_t position) {
        for (size_t k = 0; k < size; ++k) {
            if (positions[k] == position) {
                return edges[k];
            }
        }
        const double tape = d.tape_time(position);
        const edge e{tape, quick_turn((tape_signal::mark_hz - tape_signal::space_hz) * tape)};
        positions[oldest] = position;
        edges[oldest] = e;
        oldest = (oldest + 1) % size;
        return e;
    }

  private:
    // Two readers' last cell and the one after it each, both ends.
    static constexpr size_t size = 8;
    static constexpr uint64_t none = std::numeric_limits<uint64_t>::max();  // never a position
    std::array<uint64_t, size> positions = {none, none, none, none, none, none, none, none};
    std::array<edge, size> edges{};
    size_t oldest = 0;
};
