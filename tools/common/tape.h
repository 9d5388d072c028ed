// A tape as a list of blocks: a stretch of mark tone and the record that follows it, or the
// tones of a signal in no byte format (a custom loader's, a sound) measured one by one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fsk_synth.h"
#include "image/chunks.h"
#include "image/record_layout.h"

struct tape_block {
    tape_block() = default;
    tape_block(double gap, uint32_t rate, std::vector<uint8_t> record)
        : gap_seconds(gap), baud(rate), bytes(std::move(record)) {}

    double gap_seconds = 0.0;  // mark tone before the record
    uint32_t baud = 600;
    std::vector<uint8_t> bytes;
    // Instead of bytes: the lengths of alternating space and mark tones, the first a space, in
    // units of 0.1 ms (an image's "fsk " chunk).
    std::vector<uint16_t> pulses;
};

constexpr double pulse_unit_seconds = 1e-4;

// "data" chunks become blocks at the baud rate of the latest "baud" chunk, "fsk " chunks blocks of
// pulses. Other chunk types add a line each to `warnings`.
std::vector<tape_block> blocks_from_image(const std::vector<cas_chunk>& chunks,
                                          std::vector<std::string>& warnings);

// A data file's records after a leader, with `gap` seconds of tone before each later record.
std::vector<tape_block> blocks_from_file(const std::vector<uint8_t>& data, double leader,
                                         double gap, uint32_t baud);

// The recording of the blocks, ending with `tail` seconds of mark tone.
pcm_audio render_tape(const std::vector<tape_block>& blocks, double tail, const synth_options& opt);

// The number of samples the recording of the blocks takes with `opt`.
uint64_t tape_frames(const std::vector<tape_block>& blocks, double tail, const synth_options& opt);

// Plays the blocks into `s`: its `drain` takes the samples, or `count_only` counts them.
void play_tape(fsk_synth& s, const std::vector<tape_block>& blocks, double tail);

// The tape's length in tape time (before any speed change), in seconds.
double tape_seconds(const std::vector<tape_block>& blocks, double tail);
