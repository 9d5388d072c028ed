// Frames a record's bits into bytes: a start bit (space), eight data bits, a stop bit (taken
// as mark whatever the noise made of it). Marks where a start bit was due are idle time; enough
// of them in a row end the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct byte_framer {
    // What a bit was to the framing.
    enum class role { idle, start, data, stop, end };

    void start();
    // Takes a cell's bit (`sure_mark`: sure enough to be idle time) that starts at sample `at`.
    role take(uint8_t bit, bool sure_mark, uint64_t at);
    // Whether the cell after the one taken next is a stop bit, known to be a mark.
    bool stop_bit_after_next() const { return bit_in_byte == 8; }

    // Idle time read as bytes (see the .cpp), cells of `period` samples.
    void drop_idle_bytes(double period);
    // Forgets that the last cells were idle: they stay with the record.
    void keep_idle() { idle = 0; }
    // The record's bits without the idle time after it.
    void drop_idle_bits() { bits.resize(bits.size() - static_cast<size_t>(idle)); }
    // Drops the last `count` bits (cells with no signal).
    void drop_bits(size_t count) { bits.resize(bits.size() - count); }

    std::vector<uint8_t> bits;   // every cell's bit, start and stop bits included
    std::vector<uint8_t> bytes;  // the bytes framed so far
    uint64_t idle_start = 0;     // where the idle time began

  private:
    int bit_in_byte = 0;
    int idle = 0;  // mark cells where a start bit was due
    uint8_t byte = 0;
};
