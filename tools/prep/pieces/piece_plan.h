// A long recording cut into pieces that threads restore side by side. Records are independent
// once the tape's speed and tones are known, so each piece starts early by a warm-up (the speed
// found on a gap, the tones' phase and level settled over a record or two) and reads on past
// its end far enough for a record that straddles it and the tone after it; neighbours are then
// joined in a stretch of tone (or of noise, silence) both found (see event_tape).
#pragma once

#include <cstdint>
#include <vector>

struct piece {
    // Frames: read from `read_from` to `read_to`; what lies from `own_from` on is this piece's
    // (up to where its neighbour's joins it, past the next piece's `own_from`).
    uint64_t read_from = 0, own_from = 0, read_to = 0;
};

// The longest standard record on the tape: 132 bytes at the lowest baud and speed.
double longest_record_seconds();
// Before a piece's own part: the speed tracker's wait and two records to settle on.
double warm_up_seconds();
// Past it: the record straddling its end, the gap after it and a record more.
double run_on_seconds();
// A piece at least this long, or the warm-up and run-on cost more than the threads gain.
double least_piece_seconds();

// Up to `jobs` pieces of `frames` at `rate`, each boundary a multiple of `align` frames; one
// piece (the whole recording) when it is too short for more.
std::vector<piece> plan_pieces(uint64_t frames, double rate, unsigned jobs, uint64_t align);
