// The tape's signal, in one place for every program that makes or reads it: two tones, 600 baud
// nominally, bytes framed by a start and a stop bit, records that begin with two 0x55 bytes (20
// alternating bits) after a stretch of mark tone.
#pragma once

namespace tape_signal {

constexpr double mark_hz = 5327.0;
constexpr double space_hz = 3995.0;
constexpr double nominal_baud = 600.0;
// A record's baud may lie this far from nominal (custom loaders), at the tape's own speed.
constexpr double lowest_baud = 0.7 * nominal_baud;
constexpr double highest_baud = 1.2 * nominal_baud;
// Speeds a tape may play at.
constexpr double lowest_speed = 0.75;
constexpr double highest_speed = 1.3;
constexpr int sync_bits = 20;  // 0x55 0x55: start bit, 01010101, stop bit, twice
constexpr int bits_per_byte = 10;
// A mark run longer than any inside a record (nine bits of 0xFF and a stop bit at the lowest
// baud): mark tone this long is a leader or a gap, never data.
constexpr double tone_seconds = 0.04;

}  // namespace tape_signal
