// A tape as a list of blocks: a stretch of mark tone and the record that follows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"
#include "fsk_synth.h"

struct tape_block {
    double gap_seconds = 0.0;  // mark tone before the record
    uint32_t baud = 600;
    std::vector<uint8_t> bytes;
};

// The records of a data file as the cassette handler writes them: 132 bytes each (0x55 0x55, a
// control byte, 128 data bytes, the checksum); 0xFC full, 0xFA the last partial one with its
// count of valid bytes in its last data byte, 0xFE the end record.
std::vector<std::vector<uint8_t>> cassette_records(const std::vector<uint8_t>& data);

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
