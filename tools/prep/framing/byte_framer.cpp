#include "byte_framer.h"

#include "image/checksum.h"
#include "image/record_layout.h"
#include "tape_signal.h"

namespace {

// This many idle cells in a row end the record.
constexpr int idle_cells = 16;

}  // namespace

void byte_framer::start() {
    bit_in_byte = 0;
    idle = 0;
    bits.clear();
    bytes.clear();
}

byte_framer::role byte_framer::take(uint8_t bit, bool sure_mark, uint64_t at) {
    if (bit_in_byte == 0) {
        if (sure_mark) {
            if (idle++ == 0) {
                idle_start = at;
            }
            bits.push_back(1);
            return idle >= idle_cells ? role::end : role::idle;
        }
        idle = 0;
        bits.push_back(0);  // a start bit, whatever the noise made of it
        bit_in_byte = 1;
        byte = 0;
        return role::start;
    }
    if (bit_in_byte <= 8) {
        byte = static_cast<uint8_t>(byte | (bit << (bit_in_byte - 1)));
        bits.push_back(bit);
        ++bit_in_byte;
        return role::data;
    }
    bits.push_back(1);  // a stop bit, whatever the noise made of it
    bytes.push_back(byte);
    bit_in_byte = 0;
    return role::stop;
}

// A record's idle time read as a byte, where noise made a start bit of a mark. When the record's
// checksum holds without the trailing bytes and not with them, and they are all marks (0xFF) or
// leave a standard record, they were idle.
void byte_framer::drop_idle_bytes(double period) {
    std::vector<uint8_t>& b = bytes;
    const auto checks = [&](size_t n) {
        return n >= 2 && record_checksum(b.data(), static_cast<uint32_t>(n)) == b[n - 1];
    };
    if (checks(b.size())) {
        return;
    }
    size_t keep = b.size();
    while (keep > 0 && b[keep - 1] == 0xFF && !checks(keep)) {
        --keep;
    }
    if (!checks(keep) && b.size() == cas_record::size + 1 && checks(cas_record::size)) {
        keep = cas_record::size;
    }
    if (keep == b.size() || !checks(keep)) {
        return;
    }
    const size_t dropped = b.size() - keep;
    b.resize(keep);
    const size_t cells = dropped * tape_signal::bits_per_byte;
    idle += static_cast<int>(cells);
    idle_start -= static_cast<uint64_t>(static_cast<double>(cells) * period);
}
