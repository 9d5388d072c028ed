// Follows the tape's speed from the signal itself, continuously: both tones move together, so
// the frequency of whichever tone fills the last half bit tells the speed.
// - Leaders and gaps: a mark tone that stays steady for longer than any run of equal bits in a
//   record sets the speed outright (a leader is always mark, so a tape far off speed is found);
//   in noise too deep to tell that hop by hop, the first is found by a `tone_acquirer`.
// - Everywhere else: a frequency-locked loop on half-bit windows that one tone clearly fills;
//   windows over a change of tone, over noise or too weak are not taken.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "speed_curve.h"
#include "tone_acquirer.h"
#include "tone_plan.h"
#include "tone_view.h"

// The mean and range of a speed curve from `first_measured` seconds on (none: the defaults).
speed_summary summarise_speed(const std::vector<speed_reading>& curve, double first_measured);

// What the tracker makes of the tape's speed: the speed at which the demodulator should mix
// from now on.
struct speed_estimate {
    double speed = 1.0;  // 1.02: the tape plays 2 % fast
};

struct speed_tracker {
    explicit speed_tracker(const tone_plan& plan);

    // Called every `plan.hop()` samples with what the demodulator holds; returns the speed for
    // its next samples. In a long mark tone, every other call leaves the speed as it is and its
    // hop to the next call, which takes the two at once.
    speed_estimate update(const tone_view& d);

    tone_plan plan;
    int hop;
    speed_estimate estimate;
    bool steady_found = false;  // a leader or gap tone has set the speed at least once
    // When the speed was first measured (not merely assumed), in seconds; -1: never.
    double first_measured = -1;
    bool measured() const { return first_measured >= 0; }
    speed_summary summarise() const;
    // The speed every 10 ms, for the summary and the report.
    std::vector<speed_reading> curve;

    // Whether `update` runs its AVX2 build: the same steps in the same order, so the same
    // speeds; where the processor has it (a test takes the other path too).
    bool wide;

  private:
    speed_estimate track(const tone_view& d);
    speed_estimate track_avx2(const tone_view& d);
    // What a hop's windows tell, before the tracker's state takes it.
    struct hop_look {
        bool by_mark, mark, space, steady_pure;
        double purity, purest;  // the loop's windows': the lesser, the greater
        std::array<double, 2> turns;
    };
    hop_look look(const tone_view& d, uint64_t now);
    // `mixed`: the speed the hop's windows were mixed at, when the speed moved since (else NaN).
    void take(const hop_look& l, const tone_view& d, uint64_t now, double mixed);
    void follow(double target, double weight);
    void note_measured();
    // The mark tone's frequency when the last hops hold a steady tone, else 0.
    double steady_tone_hz();
    // Whether the steady tone of the last hops, if there is one, may lie off the speed by enough
    // to reset the loop: false is sure, true may be wrong.
    bool steady_may_reset() const;
    // Calls `take` with each of the last hops' frequencies, the oldest first.
    template <typename F>
    void each_hop(F take) const;

    // The frequency of the last `steady_needed` hops (NaN where a hop was not pure enough to
    // tell), a ring from `steady_next` on once it is full (`steady_held` of them).
    std::vector<double> steady_hz;
    size_t steady_held = 0;
    size_t steady_next = 0;
    // Running sums over it, for a quick first test.
    double steady_sum = 0, steady_sum2 = 0;
    size_t unmeasured = 0;
    // The measured frequencies among them in order, as they stood `changes` ago: a look every
    // few hops catches up with those few changes instead of sorting anew.
    struct hop_change {
        double gone, come;  // NaN: none
    };
    const std::vector<double>& sorted_hops();
    void note_change(double gone, double come);
    std::vector<double> sorted_hz;
    bool sorted_held = false;
    std::vector<hop_change> changes;
    // The windows of the last calls that the next ones take again, when they come a hop apart:
    // the last hop and its purity, the last two half bits (the latest first) and theirs.
    const tone_view* looked_view = nullptr;
    uint64_t last_now = 0;
    // The last call, and whether its hop waits for this one.
    const tone_view* last_view = nullptr;
    uint64_t last_call = 0;
    bool waiting = false;
    unsigned mark_looks = 0;  // the hops in a row whose loop windows held the mark tone
    int windows_held = 0;
    tone_energy last_hop;
    double last_hop_purity = 0;
    tone_energy last_halves[2];
    double last_half_purities[2] = {0, 0};
    unsigned steady_skip = 0;
    size_t steady_needed;
    double clarity = 0;  // the purity of the signal over the last hops
    uint64_t next_curve_point = 0;
    int curve_step;
    tone_acquirer acquirer;
    uint64_t next_acquire = 0;
    int acquire_step;
};
