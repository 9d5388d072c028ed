/*
 * Builds a list of blocks from an image's chunks or a data file's records, then plays it through a
 * synthesiser. Counting the samples and rendering them share one playing routine, so both go
 * through the same tones in the same order. The length in seconds is summed from the blocks alone,
 * without a synthesiser.
 */
#include "tape.h"

#include "image/record_layout.h"
#include "text_escape.h"

std::vector<tape_block> blocks_from_image(const std::vector<cas_chunk>& chunks,
                                          std::vector<std::string>& warnings) {
    std::vector<tape_block> blocks;
    uint32_t baud = 600;
    for (const cas_chunk& c : chunks) {
        if (c.id == "FUJI") {
            continue;
        }
        if (c.id == "baud") {
            // The rate holds for the chunks that follow, until the next change. A 0 falls back to
            // 600, so no block from an image has a zero baud for tape_seconds() to divide by.
            baud = c.aux != 0 ? c.aux : 600;
        } else if (c.id == "data") {
            blocks.push_back(tape_block{c.aux / 1000.0, baud, c.payload});
        } else if (c.id == "fsk ") {
            tape_block b{c.aux / 1000.0, baud, {}};
            // Low byte first: 0x10 0x27 is 10000 units, one second. Testing i + 1 keeps an empty
            // payload from wrapping, as size() - 1 would.
            for (size_t i = 0; i + 1 < c.payload.size(); i += 2) {
                b.pulses.push_back(static_cast<uint16_t>(c.payload[i] | c.payload[i + 1] << 8));
            }
            if (c.payload.size() % 2 != 0) {
                warnings.push_back("ignoring the odd last byte of chunk \"fsk \" at offset " +
                                   std::to_string(c.offset));
            }
            blocks.push_back(std::move(b));
        } else {
            warnings.push_back("skipping chunk \"" + escaped(c.id) + "\" at offset " +
                               std::to_string(c.offset));
        }
    }
    return blocks;
}

std::vector<tape_block> blocks_from_file(const std::vector<uint8_t>& data, double leader,
                                         double gap, uint32_t baud) {
    std::vector<tape_block> blocks;
    for (auto& record : cassette_records(data)) {
        // The list is still empty while the first record's block is built, so that one gets the
        // leader.
        blocks.push_back(tape_block{blocks.empty() ? leader : gap, baud, std::move(record)});
    }
    return blocks;
}

void play_tape(fsk_synth& s, const std::vector<tape_block>& blocks, double tail) {
    for (const tape_block& b : blocks) {
        synth_tone(s, true, b.gap_seconds);
        synth_record(s, b.bytes.data(), b.bytes.size(), b.baud);
        for (size_t i = 0; i < b.pulses.size(); ++i) {
            synth_tone(s, i % 2 == 1, b.pulses[i] * pulse_unit_seconds);
        }
    }
    synth_tone(s, true, tail);
    drain_synth(s);
}

uint64_t tape_frames(const std::vector<tape_block>& blocks, double tail, const synth_options& opt) {
    fsk_synth counter = make_synth(opt);
    counter.count_only = true;
    play_tape(counter, blocks, tail);
    return counter.frames;
}

pcm_audio render_tape(const std::vector<tape_block>& blocks, double tail,
                      const synth_options& opt) {
    // The extra pass that counts samples is made only when there are clicks.
    fsk_synth s = make_synth(opt, opt.clicks.count > 0 ? tape_frames(blocks, tail, opt) : 0);
    play_tape(s, blocks, tail);
    return std::move(s.audio);
}

double tape_seconds(const std::vector<tape_block>& blocks, double tail) {
    double seconds = tail;
    for (const tape_block& b : blocks) {
        // Ten bits a byte: 132 bytes at 600 baud take 1320 / 600 = 2.2 s.
        seconds += b.gap_seconds + 10.0 * static_cast<double>(b.bytes.size()) / b.baud;
        for (const uint16_t p : b.pulses) {
            seconds += p * pulse_unit_seconds;
        }
    }
    return seconds;
}
