// Every record is read more than one way and the reading whose checksum holds is kept: the
// choice on its own, and tapes on which one way alone fails.
#include <gtest/gtest.h>

#include <cmath>

#include "chip_tape.h"
#include "image/checksum.h"
#include "reading_choice.h"
#include "restorer.h"
#include "sound_file.h"
#include "tape_wav.h"

namespace {

// A record of `length` bytes (sync bytes, contents, checksum).
std::vector<uint8_t> record_of(size_t length, uint32_t seed) {
    std::vector<uint8_t> r = sample_data(length, seed);
    r[0] = r[1] = 0x55;
    r.back() = static_cast<uint8_t>(record_checksum(r.data(), static_cast<uint32_t>(length)));
    return r;
}

// Records of the lengths custom loaders and the cassette handler write, contents with long runs
// of 0x00, 0xFF and 0x55 among random bytes, after a leader and gaps that vary.
std::vector<tape_block> varied_tape() {
    std::vector<tape_block> blocks;
    const size_t lengths[] = {147, 132, 147, 200};
    const double gaps[] = {10.0, 0.26, 0.3, 0.25};
    for (size_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> r = record_of(lengths[i], static_cast<uint32_t>(40 + i));
        const uint8_t runs[] = {0x00, 0xFF, 0x55, 0x00};
        for (size_t k = 3; k < 40; ++k) {
            r[k] = runs[i];
        }
        r.back() = static_cast<uint8_t>(record_checksum(r.data(), static_cast<uint32_t>(r.size())));
        blocks.push_back({gaps[i], 600, r});
    }
    return blocks;
}

restore_result restore(const std::vector<float>& x) {
    restore_chain chain(44100, restore_options{}, nullptr);
    for (const float v : x) {
        chain.push(v);
    }
    chain.finish();
    return chain.result();
}

// Every record came through whole; returns how many records' decision mentions `words`.
size_t whole_and_mentioning(const restore_result& r, const std::vector<tape_block>& blocks,
                            const std::string& words) {
    EXPECT_EQ(r.records.size(), blocks.size());
    size_t mentions = 0;
    for (size_t i = 0; i < std::min(r.records.size(), blocks.size()); ++i) {
        EXPECT_EQ(r.records[i].bytes, blocks[i].bytes) << "record " << i + 1;
        EXPECT_TRUE(r.records[i].checksum_ok) << "record " << i + 1;
        mentions += r.records[i].decision.find(words) != std::string::npos ? 1 : 0;
    }
    return mentions;
}

}  // namespace

// The first reading stands when its checksum holds, whatever the others say; else the surest
// reading whose checksum holds; else the first. What disagreed is said, by how many bits.
TEST(ReadingChoice, KeepsAReadingWhoseChecksumHolds) {
    const std::vector<uint8_t> good = record_of(147, 3), other = record_of(147, 9);
    std::vector<uint8_t> bad = good;
    bad[20] ^= 0x21;
    struct choice_case {
        std::vector<reading_outcome> readings;
        size_t chosen;
        std::string said;
    };
    const choice_case cases[] = {
        {{{"phase", bad, false, 0.9}, {"energy", good, true, 0.5}},
         1,
         "decided by energy; phase disagreed in 2 bits (checksum bad)"},
        {{{"phase", good, true, 0.3}, {"energy", bad, false, 0.9}},
         0,
         "decided by phase; energy disagreed in 2 bits (checksum bad)"},
        {{{"phase", good, true, 0.3}, {"energy", other, true, 0.9}}, 0, "decided by phase; energy"},
        {{{"phase", bad, false, 0.9}, {"energy", good, true, 0.5}, {"quick", other, true, 0.8}},
         2,
         "decided by quick; phase disagreed"},
        {{{"phase", good, true, 0.3}, {"energy", good, true, 0.9}}, 0, ""},
        {{{"phase", bad, false, 0.3}, {"energy", bad, false, 0.9}}, 0, ""},
    };
    for (const choice_case& c : cases) {
        const reading_verdict v = choose_reading(c.readings);
        EXPECT_EQ(v.chosen, c.chosen) << c.said;
        EXPECT_EQ(v.said.substr(0, c.said.size()), c.said);
        EXPECT_EQ(v.said.empty(), c.said.empty()) << v.said;
    }
}

// In deep noise only the phase reads the tape right: energy with its quick timing loop fails the
// checksum, and the phase's reading is kept.
TEST(RecordReadings, EnergyAloneFailsInDeepNoise) {
    const std::vector<tape_block> blocks = varied_tape();
    synth_options opt;
    opt.snr_db = -4;
    opt.seed = 3;
    const restore_result r = restore(tape_floats(blocks, opt));
    EXPECT_GE(whole_and_mentioning(r, blocks, "quick timing loop disagreed"), 1u);
}

// Wow of 5 % at 4 Hz in 4 dB of noise: the first reading's clock slides off the bits of most
// records, the quick timing loop's stays on them, and its reading is kept.
TEST(RecordReadings, PhaseReadingFailsUnderFastWowInNoise) {
    const std::vector<tape_block> blocks = varied_tape();
    synth_options opt;
    opt.wow = {0.05, 4};
    opt.snr_db = 4;
    opt.seed = 5;
    const restore_result r = restore(tape_floats(blocks, opt));
    EXPECT_GE(whole_and_mentioning(r, blocks, "decided by energy, quick timing loop"), 1u);
}

// A sound chip's two free-running tones with wow of 5 % at 4 Hz in 6 dB of noise, and tones
// restarted at every change on a tape at 0.9: every record whole.
TEST(RecordReadings, SoundChipTonesWithWowAndNoise) {
    const std::vector<tape_block> blocks = varied_tape();
    chip_options wow;
    wow.wow_depth = 0.05;
    wow.wow_hz = 4;
    wow.snr_db = 6;
    chip_options restarted;
    restarted.restart = true;
    restarted.speed = 0.9;
    restarted.snr_db = 0;
    for (const chip_options& o : {wow, restarted}) {
        SCOPED_TRACE(o.restart ? "restarted" : "free-running with wow");
        whole_and_mentioning(restore(chip_tape(blocks, o)), blocks, "");
    }
}

// A sound chip's two free-running tones in deep noise: the phase of one oscillator, which such a
// tape does not keep, and energy alone fail on some records; each tone's own phase reads them.
TEST(RecordReadings, EachTonesOwnPhaseInDeepNoise) {
    const std::vector<tape_block> blocks = varied_tape();
    chip_options o;
    o.snr_db = -4;
    EXPECT_GE(whole_and_mentioning(restore(chip_tape(blocks, o)), blocks,
                                   "decided by each tone's own phase"),
              1u);
}
