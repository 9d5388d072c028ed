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

// The restorer's band: the tones at any speed a tape plays at pass; DC, hum and most of the hiss
// do not.
constexpr double demodulator_band_low = space_hz * lowest_speed * 0.85;
constexpr double demodulator_band_high = mark_hz * highest_speed * 1.15;
constexpr int demodulator_band_order = 4;

// Filtering alone (no demodulation), where every bit of noise kept moves the cycles the
// converter measures: a narrow band around both tones at nominal speed (scaled by the speed
// played), a wide one for measuring the speed, and one for comparing channels by tape tone.
constexpr double tone_band_low = 3400;
constexpr double tone_band_high = 6100;
constexpr int tone_band_order = 8;
constexpr double search_band_low = 3000;
constexpr double search_band_high = 7000;
constexpr int search_band_order = 4;
constexpr double energy_band_low = 3500;
constexpr double energy_band_high = 6000;
constexpr int energy_band_order = 2;
// The speeds at which a steady tone found by its zero crossings is taken as mark tone: narrower
// than the speeds a tape plays at, since the mark tone at the lowest of those (0.75) is the
// space tone at nominal speed.
constexpr double steady_lowest_speed = 0.8;
constexpr double steady_highest_speed = 1.25;

}  // namespace tape_signal
