// A block of samples through the band filter and the demodulator in one loop (where the
// demodulator `fuses()`), a piece at a time: the band's wavefront runs a few samples ahead of
// the mixers, and the block's last few samples, which it gives only at its end, are mixed after
// it. What the demodulator holds, and the band's energy, are exactly what the band's `run` and
// the demodulator's `push` give.
#pragma once

#include <algorithm>
#include <cstddef>

#include "block_band.h"
#include "demodulator.h"

template <class In>
class fused_block {
  public:
    fused_block(block_band& b, demodulator& d, const In* x, size_t count)
        : band(b),
          demod(d),
          wave(b.begin(x, count)),
          stepped(count - std::min(count, block_band::wave_depth)) {
        band.fill(wave, queue, std::min(ahead, stepped));
    }

    // Adds the block's next `n` samples to the demodulator.
    void push(size_t n) {
        const size_t both = ended ? 0 : std::min(n, stepped - queue.given);
        if (both > 0) {
            demod.push_band(wave, queue, both, true);
        }
        if (both < n) {
            end();
            demod.push_band(wave, queue, n - both, false);
        }
    }

    // Once every sample is pushed: the band's energy over the block.
    double finish() {
        end();
        return wave.energy;
    }

  private:
    void end() {
        if (ended) {
            return;
        }
        double last[block_band::wave_depth];
        const size_t given = band.end(wave, last);
        for (size_t i = 0; i < given; ++i) {
            queue.put(static_cast<float>(last[i]));
        }
        ended = true;
    }

    // The band's outputs ahead of the mixers: enough for the latest to be ready when mixed.
    static constexpr size_t ahead = 16;
    block_band& band;
    demodulator& demod;
    block_band::wave<In> wave;
    block_band::queue queue;
    size_t stepped;  // outputs the wave gives one a step
    bool ended = false;
};
