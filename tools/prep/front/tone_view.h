// What the demodulator holds of the recent past, as every later stage sees it: the
// band-filtered samples mixed with both tones, kept as running sums, so that the correlation of
// either tone over any stretch (one bit, half a bit, a sync field) costs two look-ups. Matched
// filters over exactly the stretch asked for, at any bit clock, follow from it. Read-only: only
// the demodulator adds to it.
#pragma once

#include <cstdint>
#include <vector>

#include "mixer.h"

struct tone_energy {
    double mark = 0;   // |correlation|^2 with the mark tone
    double space = 0;  // with the space tone
    double power = 0;  // sum of squares of the samples: the energy of whatever is there
    cplx mark_z, space_z;

    // 1 for a pure tone of either kind, near 0 for noise: the share of the stretch's energy that
    // one tone explains (for n samples, a pure tone's |z|^2 is n/2 times its energy).
    double purity(double n) const {
        const double best = mark > space ? mark : space;
        return power > 0 ? 2 * best / (n * power) : 0;
    }
    // Mark minus space, as a share of both: the soft decision, from -1 (space) to 1 (mark).
    double soft() const { return mark + space > 0 ? (mark - space) / (mark + space) : 0; }
};

class tone_view {
  public:
    // Samples pushed so far; positions below are absolute sample numbers.
    uint64_t count() const { return n; }
    // The oldest position still held.
    uint64_t oldest() const { return n > capacity ? n - capacity : 0; }

    // The correlations over samples [a, b), a < b <= count(), a >= oldest(). Inline: the
    // framer's searches ask for thousands at a time.
    tone_energy energy(uint64_t a, uint64_t b) const {
        tone_energy e;
        const entry& from = held[a & mask];
        if (b == n) {
            e.mark_z = cplx{sums[0], sums[2]} - cplx{from.re[0], from.im[0]};
            e.space_z = cplx{sums[1], sums[3]} - cplx{from.re[1], from.im[1]};
            e.power = power_tape[0] - from.power;
        } else {
            const entry& to = held[b & mask];
            e.mark_z = cplx{to.re[0], to.im[0]} - cplx{from.re[0], from.im[0]};
            e.space_z = cplx{to.re[1], to.im[1]} - cplx{from.re[1], from.im[1]};
            e.power = to.power - from.power;
        }
        e.mark = std::norm(e.mark_z);
        e.space = std::norm(e.space_z);
        return e;
    }
    // The running sums before a position (still held, below count()), for a search that takes
    // the differences of many at once as `energy` does: the real sums of the mark mixer and of
    // the space mixer, then their imaginary sums, four doubles side by side.
    const double* sums_at(uint64_t at) const { return held[at & mask].re; }
    // The sum of squares before a position (still held, below count()).
    double power_before(uint64_t at) const { return held[at & mask].power; }
    float sample(uint64_t at) const { return held[at & mask].sample; }
    // Asks for a position's entry (still held, or about to be) ahead of its reading: a reader
    // knows a cell ahead where it will look.
    void prefetch(uint64_t at) const { __builtin_prefetch(&held[at & mask]); }
    // The speed the mixers ran at for a position (still held), and for the next sample.
    double speed_at(uint64_t at) const { return held[at & mask].speed; }
    double mixing_speed() const { return speed; }
    // Tape seconds played from the start of the recording to a position (still held): the
    // recording's time scaled by the speed.
    double tape_time(uint64_t at) const;
    // The angle by which the space mixer has turned against the mark mixer at a position (still
    // held): 2 pi times the tones' difference times the tape time.
    cplx turn(uint64_t at) const;

    const double rate;

  protected:
    tone_view(double rate, size_t history);

    // What is held of each sample: the running sums before it (the mark mixer's in the first
    // lane of `re` and `im`, the space mixer's in the second, as the demodulator turns them),
    // and its own values, side by side: a stretch's sums at either end are two reads. (Padded
    // to a line of the cache each, 56 bytes to 64, they were no faster and made the pieces of a
    // long recording several megabytes larger.)
    struct entry {
        double re[2], im[2];
        double power, tape;
        float sample, speed;
    };

    double speed = 1.0;
    size_t capacity;
    size_t mask;
    uint64_t n = 0;
    // The mixers and the running sums laid out as the demodulator's loop holds them and an
    // entry holds the sums, four doubles: the mark's real part, the space's, then their
    // imaginary parts. Each is read and written whole: a read of one stretched over two
    // smaller writes waits for them to reach the cache, at every hop.
    alignas(32) double phasor[4] = {1, 1, 0, 0};
    // The steps as the loop turns the phasors by them: the cosines in both halves, then the
    // sines negated for the real parts and as they are for the imaginary ones. Written and read
    // by halves: the speed is set by code built for any processor.
    alignas(32) double step_re[4] = {1, 1, 1, 1};
    alignas(32) double step_im[4] = {0, 0, 0, 0};
    alignas(32) double sums[4] = {0, 0, 0, 0};
    // The power's sum and the tape's time, as an entry holds them.
    alignas(16) double power_tape[2] = {0, 0};
    std::vector<entry> held;
};
