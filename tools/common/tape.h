// A tape as a list of blocks: a stretch of mark tone and the record that follows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fsk_synth.h"
#include "image/chunks.h"
#include "image/record_layout.h"

struct tape_block {
    double gap_seconds = 0.0;  // mark tone before the record
    uint32_t baud = 600;
    std::vector<uint8_t> bytes;
};

// "data" chunks become blocks at the baud rate of the latest "baud" chunk. Other chunk types add
// a line each to `warnings`.
std::vector<tape_block> blocks_from_image(const std::vector<cas_chunk>& chunks,
                                          std::vector<std::string>& warnings);

// A data file's records after a leader, with `gap` seconds of tone before each later record.
std::vector<tape_block> blocks_from_file(const std::vector<uint8_t>& data, double leader,
                                         double gap, uint32_t baud);

// The recording of the blocks, ending with `tail` seconds of mark tone.
pcm_audio render_tape(const std::vector<tape_block>& blocks, double tail, const synth_options& opt);

// Plays the blocks into `s`: its `drain` takes the samples, or `count_only` counts them.
void play_tape(fsk_synth& s, const std::vector<tape_block>& blocks, double tail);

// The tape's length in tape time (before any speed change), in seconds.
double tape_seconds(const std::vector<tape_block>& blocks, double tail);
