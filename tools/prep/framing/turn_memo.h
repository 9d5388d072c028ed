// The mixers' turn (`tone_view::turn`) at the last few positions asked for. A reader asks at
// every cell's edges, and mostly twice at each: a cell's end is the next cell's start, and the
// next cell is read ahead of its turn. A position's turn never changes once the view holds it.
// Made from the view's tape time as tone_view::turn makes it, by quick_turn: within a few units
// of the last place of that.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "small_turns.h"
#include "tape_signal.h"
#include "tone_view.h"

class turn_memo {
  public:
    cplx at(const tone_view& d, uint64_t position) {
        for (size_t k = 0; k < size; ++k) {
            if (positions[k] == position) {
                return turns[k];
            }
        }
        const cplx t =
            quick_turn((tape_signal::mark_hz - tape_signal::space_hz) * d.tape_time(position));
        positions[oldest] = position;
        turns[oldest] = t;
        oldest = (oldest + 1) % size;
        return t;
    }

  private:
    static constexpr size_t size = 4;
    std::array<uint64_t, size> positions = {none, none, none, none};
    std::array<cplx, size> turns{};
    size_t oldest = 0;
    static constexpr uint64_t none = std::numeric_limits<uint64_t>::max();  // never a position
};
