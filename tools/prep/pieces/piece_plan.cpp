/*
 * Splits a recording into nearly equal shares, one per thread, and widens what each piece reads
 * beyond its share, so that neighbours overlap; the margins are multiples of the longest record's
 * duration.
 */
#include "piece_plan.h"

#include <algorithm>
#include <cmath>

#include "image/record_layout.h"
#include "tape_signal.h"

double longest_record_seconds() {
    return cas_record::size * tape_signal::bits_per_byte /
           (tape_signal::lowest_baud * tape_signal::lowest_speed);
}

double warm_up_seconds() {
    return 2 * longest_record_seconds();
}

double run_on_seconds() {
    return 3 * longest_record_seconds();
}

double least_piece_seconds() {
    return 2 * (warm_up_seconds() + run_on_seconds());
}

std::vector<piece> plan_pieces(uint64_t frames, double rate, unsigned jobs, uint64_t align) {
    const double seconds = static_cast<double>(frames) / rate;
    // With L the longest record, a piece needs 10 L, so 25 L of tape gives at most two.
    const auto most = static_cast<unsigned>(std::max(1.0, seconds / least_piece_seconds()));
    const unsigned count = std::max(1u, std::min(jobs, most));
    const auto warm = static_cast<uint64_t>(warm_up_seconds() * rate);
    const auto run_on = static_cast<uint64_t>(run_on_seconds() * rate);
    const auto aligned = [align](uint64_t f) { return f / align * align; };
    std::vector<piece> pieces(count);
    for (unsigned k = 0; k < count; ++k) {
        piece& p = pieces[k];
        p.own_from = k == 0 ? 0 : aligned(frames * k / count);
        // The unsigned subtraction stays above zero because a later share starts about 10 L in or
        // further, against a warm-up of 2 L.
        p.read_from = k == 0 ? 0 : aligned(p.own_from - warm);
        const uint64_t next = k + 1 == count ? frames : aligned(frames * (k + 1) / count);
        // Reading past the boundary gives join_tapes a stretch both neighbours saw.
        p.read_to = k + 1 == count ? frames : std::min(frames, next + run_on);
    }
    return pieces;
}
