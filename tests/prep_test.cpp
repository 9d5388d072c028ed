// tolvane-prep: recordings as people make them, prepared, then converted: every record "ok".
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

#include "image/chunks.h"
#include "run_program.h"
#include "sound_file.h"
#include "tape.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

// Builds recordings from synthesized tape sound, runs tolvane-prep on them as a separate program,
// and in several tests passes its output on to the converter. One fixed byte vector underlies the
// tape signals, and cassette_records of the same bytes gives the payloads to expect, so both ends
// of the chain are compared with one source. The parameterized suite varies the recording; the
// PrepCli tests vary the command line, the kind of output and the damage in the input. The tests
// work in a temporary directory, where the programs hand files to one another by relative name.
const std::vector<uint8_t> data = sample_data(300, 21);

// The tape as floats, full scale 1: 16-bit synthesis, any rate.
std::vector<float> tape_signal(const synth_options& opt) {
    return tape_floats(blocks_from_file(data, 1.5, 0.5, 600), opt);
}

// Chords below 2 kHz: what the other channel of a recording may hold.
std::vector<float> music(size_t frames, double rate) {
    // The three amplitudes add up to 0.6 at most, so the chord stays within full scale. Time is
    // taken from the rate, which keeps the pitches the same in recordings of different rates.
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = i / rate;
        x[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 659 * t) +
                                  0.1 * std::sin(2 * std::numbers::pi * 1760 * t));
    }
    return x;
}

// The list in prep_cases fills these members by position and leaves the tail to the defaults, so a
// new member belongs at the end; placed earlier, it would shift the values of the existing cases.
struct prep_case {
    const char* name;
    synth_options opt;
    int channels = 1;   // the tape on the last channel; music on the others
    bool music = true;  // or silence
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    double speed = 1.0;  // the speed put in, which the measurement should find; 0: it drifts
};

// GoogleTest finds this overload by argument type and shows the case's name in its messages
// instead of a dump of its bytes.
void PrintTo(const prep_case& c, std::ostream* os) {
    *os << c.name;
}

// Takes a plain function pointer, so only lambdas without captures fit.
synth_options with(void (*change)(synth_options&)) {
    synth_options o;
    // Set before the change is applied, so that a case can override it: a_few_lsb lowers it to
    // 0.0002, which is about 6.6 steps of a 16-bit sample (0.0002 * 32768). The clip of 0.25 is
    // half of this value.
    o.amplitude = 0.5;
    change(o);
    return o;
}

std::vector<prep_case> prep_cases() {
    return {
        {"clean_44100", with([](synth_options&) {})},
        {"clean_48000", with([](synth_options& o) { o.sample_rate = 48000; })},
        {"clean_96000", with([](synth_options& o) { o.sample_rate = 96000; })},
        {"recorded_at_22050", with([](synth_options& o) { o.sample_rate = 22050; })},
        {"stereo_data_right_music_left", with([](synth_options& o) { o.sample_rate = 48000; }), 2},
        {"stereo_data_right_silence_left", with([](synth_options& o) { o.sample_rate = 48000; }), 2,
         false},
        {"flac_stereo", with([](synth_options& o) { o.sample_rate = 48000; }), 2, true,
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"float_wav_24_bit", with([](synth_options& o) { o.sample_rate = 48000; }), 1, true,
         SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"a_few_lsb", with([](synth_options& o) { o.amplitude = 0.0002; })},
        {"clipped_at_half", with([](synth_options& o) { o.clip = 0.25; })},
        {"square", with([](synth_options& o) { o.square = true; })},
        {"noise_3_db", with([](synth_options& o) { o.snr_db = 3; })},
        {"hum_50_hz", with([](synth_options& o) { o.hum = 0.4; })},
        {"slow_0_88_noise_10_db", with([](synth_options& o) {
             o.speed = 0.88;
             o.snr_db = 10;
         }),
         1, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.88},
        {"fast_1_15_noise_10_db", with([](synth_options& o) {
             o.speed = 1.15;
             o.snr_db = 10;
         }),
         1, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.15},
        // The tape takes about 11.5 s; 0.95 at its start, 1.05 at its end.
        {"drift_0_95_to_1_05", with([](synth_options& o) {
             o.speed = 0.95;
             o.speed_drift = 0.1 / 11.5;
         }),
         1, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
    };
}

class Prep : public testing::TestWithParam<prep_case> {};

// The speeds the summary line reports, as factors: the mean, the lowest and the highest.
struct reported {
    double mean = 0, lowest = 0, highest = 0;
};

// Picks the numbers out of the summary by the text around them. If a marker is missing the result
// stays all zeros, which lies far outside the tolerances of the test, so a changed wording shows
// up as a failed comparison.
reported reported_speed(const std::string& err) {
    reported r;
    const size_t at = err.find("; speed ");
    // Both searches start at the speed text, so that a bracket or a "to" earlier in the output is
    // not taken for the range. If that text was not found, they start at npos and find nothing
    // either.
    const size_t from = err.find(" (", at);
    const size_t to = err.find(" to ", at);
    if (at == std::string::npos || from == std::string::npos || to == std::string::npos) {
        return r;
    }
    // The offsets 8, 2 and 4 are the lengths of the three markers. std::stod accepts the sign and
    // stops at the first character that is no part of the number: "+6.0%" gives 6, and so a factor
    // of 1.06.
    r.mean = 1 + std::stod(err.substr(at + 8)) / 100;
    r.lowest = 1 + std::stod(err.substr(from + 2)) / 100;
    r.highest = 1 + std::stod(err.substr(to + 4)) / 100;
    return r;
}

TEST_P(Prep, EveryRecordComesBackOk) {
    const prep_case& c = GetParam();
    temp_dir dir;
    const std::vector<float> tape = tape_signal(c.opt);
    std::vector<std::vector<float>> channels;
    // Starts at 1 because the tape takes one of the channels: with two, a single companion is
    // added here and the tape follows as channel 2. The companion is as long as the tape, so the
    // channels have equal frame counts.
    for (int i = 1; i < c.channels; ++i) {
        channels.push_back(c.music ? music(tape.size(), c.opt.sample_rate)
                                   : std::vector<float>(tape.size(), 0.0f));
    }
    channels.push_back(tape);
    const bool flac = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    const std::string in = flac ? "side.flac" : "side.wav";
    write_sound(dir / in, channels, static_cast<int>(c.opt.sample_rate), c.format);

    const run_result prep =
        run_program(tool_binary("tolvane-prep"), {in, "ready.wav"}, dir.path.string());
    // Fatal, since the conversion below needs the file this run writes.
    ASSERT_EQ(prep.status, 0) << prep.err;
    const reported speed = reported_speed(prep.err);
    // A steady case is judged by its mean alone, to within half a percent. A drifting one has no
    // single speed to compare, so the ends of the reported range are checked instead.
    if (c.speed > 0) {
        EXPECT_NEAR(speed.mean, c.speed, 0.005) << prep.err;
    } else {
        // Followed throughout: 0.95 at the start of the tape, 1.05 at its end.
        EXPECT_NEAR(speed.lowest, 0.95, 0.01) << prep.err;
        EXPECT_NEAR(speed.highest, 1.05, 0.01) << prep.err;
    }
    if (c.channels == 2) {
        EXPECT_NE(prep.err.find("channel 2 (right) has the most records"), std::string::npos);
    }
    const run_result conv = run_program(tolvane_binary(), {"ready.wav"}, dir.path.string());
    ASSERT_EQ(conv.status, 0) << conv.err;
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(dir / "ready.cas"), chunks), "");
    const auto records = cassette_records(data);
    // Two chunks precede the records, so record i is chunk 2 + i. The count must be fatal: with
    // fewer chunks the loop would read past the end of the vector.
    ASSERT_EQ(chunks.size(), 2 + records.size()) << read_text(dir / "ready.hex");
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(chunks[2 + i].payload, records[i]) << "record " << i;
    }
}

// The case names become parts of test names, where GoogleTest allows only letters, digits and
// underscores and wants no duplicates; hence 0_88 for a speed of 0.88.
INSTANTIATE_TEST_SUITE_P(Recordings, Prep, testing::ValuesIn(prep_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// GoogleTest makes a new fixture object for each test, so each starts with a directory of its own
// and sees no output of another.
struct PrepCli : testing::Test {
    temp_dir dir;
    run_result prep(const std::vector<std::string>& args) {
        return run_program(tool_binary("tolvane-prep"), args, dir.path.string());
    }
    void write_tape(const std::string& name, synth_options opt = {}) {
        write_sound(dir / name, {tape_signal(opt)}, static_cast<int>(opt.sample_rate),
                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
};

TEST_F(PrepCli, OutputIsWhatTheConverterReads) {
    write_tape("in.wav");
    ASSERT_EQ(prep({"--rate", "22050", "in.wav", "out.wav"}).status, 0);
    const std::vector<uint8_t> w = read_bytes(dir / "out.wav");
    // Guards the fixed header offsets read below.
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The low two bytes of the little-endian sample rate: 22050 is stored as 0x22, 0x56, and 34 +
    // 86 * 256 gives it back.
    EXPECT_EQ(w[24] | (w[25] << 8), 22050);
    EXPECT_EQ(w[34], 8);
    // The data size must account for everything after the 44 header bytes, so nothing may follow
    // the samples.
    EXPECT_EQ(w[40] | (w[41] << 8) | (w[42] << 16) | (w[43] << 24),
              static_cast<int>(w.size() - 44));
    const run_result conv = run_program(tolvane_binary(), {"out.wav"}, dir.path.string());
    EXPECT_EQ(conv.status, 0);
    EXPECT_EQ(read_text(dir / "out.hex").find(" bad"), std::string::npos);
}

TEST_F(PrepCli, SpeedCanBeGivenOrLeftAlone) {
    synth_options fast;
    fast.speed = 1.06;
    write_tape("in.wav", fast);
    run_result r = prep({"--speed", "1.06", "in.wav", "out.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("speed +6.0% (given)"), std::string::npos) << r.err;
    // This run names the same out.wav, which the run before has already written, and passes
    // --force.
    r = prep({"--force", "--no-speed", "--channel", "1", "in.wav", "out.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("speed not corrected"), std::string::npos) << r.err;
}

TEST_F(PrepCli, WritesIntoAFifoAsTheConverterReads) {
    write_tape("in.wav");
    ASSERT_EQ(::mkfifo((dir / "live.wav").c_str(), 0600), 0);
    run_result conv;
    // Opening a FIFO for writing normally waits for a reader, so the two programs must run at the
    // same time; one after the other, the first would hang.
    std::thread reader(
        [&] { conv = run_program(tolvane_binary(), {"live.wav"}, dir.path.string()); });
    const run_result r = prep({"in.wav", "live.wav"});
    // The join must come before conv is looked at, because the other thread writes it. It also
    // ensures that the converter has finished live.cas.
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(conv.status, 0) << conv.err;
    std::vector<cas_chunk> chunks;
    ASSERT_EQ(parse_cas(read_bytes(dir / "live.cas"), chunks), "");
    EXPECT_EQ(chunks.size(), 2 + cassette_records(data).size());
}

TEST_F(PrepCli, ErrorsGetOneLineAndLeaveNoOutput) {
    write_tape("in.wav");
    write_text(dir / "noise.bin", std::string(5000, 'x'));
    write_sound(dir / "silence.wav", {std::vector<float>(44100, 0.0f)}, 44100,
                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound(dir / "music.wav", {music(88200, 44100)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Only the start of the message is given, so the system's own reason after the last colon may
    // differ. The missing directory fails on opening; /dev/full opens but refuses the data, which
    // tests the error path of writing.
    struct error_case {
        std::vector<std::string> args;
        std::string starts;
    };
    for (const error_case& e :
         {error_case{{"missing.wav", "out.wav"}, "tolvane-prep: cannot read missing.wav: "},
          error_case{{"noise.bin", "out.wav"}, "tolvane-prep: cannot read noise.bin: "},
          error_case{{"in.wav", "no-dir/out.wav"}, "tolvane-prep: cannot write no-dir/out.wav: "},
          error_case{{"--filter-only", "in.wav", "no-dir/out.wav"},
                     "tolvane-prep: cannot write no-dir/out.wav: "},
          error_case{{"in.wav", "/dev/full"}, "tolvane-prep: cannot write /dev/full: "},
          error_case{{"--filter-only", "in.wav", "/dev/full"},
                     "tolvane-prep: cannot write /dev/full: "},
          error_case{{"--channel", "right", "in.wav", "out.wav"},
                     "tolvane-prep: in.wav has 1 channel, no right"},
          error_case{{"--channel", "x", "in.wav", "out.wav"},
                     "tolvane-prep: bad value for --channel: \"x\""},
          error_case{{"--speed", "3", "in.wav", "out.wav"},
                     "tolvane-prep: bad value for --speed: \"3\""},
          error_case{{"--rate", "48000", "in.wav", "out.wav"},
                     "tolvane-prep: bad value for --rate: \"48000\""},
          error_case{{"--speed", "1.1", "--no-speed", "in.wav", "out.wav"},
                     "tolvane-prep: --speed and --no-speed"},
          error_case{{"in.wav"}, "tolvane-prep: expected IN OUT.wav"}}) {
        const run_result r = prep(e.args);
        EXPECT_EQ(r.status, 1) << e.starts;
        // A search backwards from position 0 can match only there, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind(e.starts, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
        // The four are in.wav, noise.bin, silence.wav and music.wav; a temporary file left behind
        // would make it five.
        EXPECT_EQ(list_dir(dir.path).size(), 4u);  // nothing left beside the inputs
    }
}

// A readable file is never refused: without a steady tone the speed is followed from 1, and
// the output is written; with no records in it, the exit status says so.
TEST_F(PrepCli, NoToneFoundGoesOnWithAWarning) {
    write_sound(dir / "silence.wav", {std::vector<float>(44100, 0.0f)}, 44100,
                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound(dir / "music.wav", {music(88200, 44100)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<float> hiss(88200);
    // A fixed seed, so that repeated runs get the same noise.
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.2f);
    std::generate(hiss.begin(), hiss.end(), [&] { return gauss(random); });
    write_sound(dir / "noise.wav", {hiss}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A tape cut off after 30 kB: a third of a second of its leader.
    write_tape("whole.wav");
    std::vector<uint8_t> cut = read_bytes(dir / "whole.wav");
    // Only the end is cut off: the header still announces the full length, more than the file now
    // holds.
    cut.resize(30000);
    write_bytes(dir / "cut.wav", cut);
    for (const std::string in : {"silence.wav", "music.wav", "noise.wav", "cut.wav"}) {
        const run_result r = prep({in, "out.wav"});
        EXPECT_EQ(r.status, 2) << in << ": " << r.err;
        // The cut tape still has some leader tone, so nothing is asked about this message there.
        if (in != "cut.wav") {
            EXPECT_NE(r.err.find("tolvane-prep: no steady tape tone found in " + in),
                      std::string::npos)
                << r.err;
        }
        EXPECT_NE(r.err.find("0 records locked"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tolvane-prep: no records found in " + in + "\n"), std::string::npos)
            << r.err;
        EXPECT_GT(read_bytes(dir / "out.wav").size(), 44u);
        // Removed so that the next input starts without an output file, and the size check cannot
        // pass on an old one.
        fs::remove(dir / "out.wav");
    }
}

// A floating-point recording with a sample that is no number, an infinite one and an absurd
// spike, each inside a record: each is a dropout of one sample, counted and told, and every
// record comes through, by the restorer and by the plain filter alike.
TEST_F(PrepCli, SamplesThatAreNoNumbersAreDropouts) {
    std::vector<float> tape = tape_signal({});
    const size_t rate = 44100;
    // Indexes are seconds times rate: 44100 * 5 / 2 is sample 110250, the 2.500 s that the message
    // must name as the first.
    tape[rate * 5 / 2] = std::numeric_limits<float>::quiet_NaN();  // in the first record
    tape[rate * 5] = std::numeric_limits<float>::infinity();       // the second
    tape[rate * 15 / 2] = 1e30f;                                   // the third
    // Stored as floats, because integer samples could hold neither NaN nor infinity.
    write_sound(dir / "float.wav", {tape}, static_cast<int>(rate), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{}, std::vector<std::string>{"--filter-only"}}) {
        // An empty list runs the restorer, the default; the option, if there is one, goes before
        // the file names.
        std::vector<std::string> args = how;
        args.insert(args.end(), {"float.wav", "out.wav"});
        const run_result r = prep(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("tolvane-prep: float.wav: 3 samples that are no numbers, infinite "
                             "or beyond 4 times full scale, taken as silence; the first at "
                             "2.500 s\n"),
                  std::string::npos)
            << r.err;
        const run_result conv = run_program(tolvane_binary(), {"out.wav"}, dir.path.string());
        EXPECT_EQ(conv.status, 0);
        std::vector<cas_chunk> chunks;
        ASSERT_EQ(parse_cas(read_bytes(dir / "out.cas"), chunks), "");
        const auto records = cassette_records(data);
        ASSERT_EQ(chunks.size(), 2 + records.size()) << how.size();
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(chunks[2 + i].payload, records[i]) << "record " << i;
        }
        fs::remove(dir / "out.wav");
    }
}

TEST_F(PrepCli, HelpShowsEveryOptionAndAPipeline) {
    // Help needs no file names, succeeds, and is looked for on standard output, while the other
    // tests read their messages from standard error.
    const run_result r = prep({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"--channel", "--speed", "--no-speed", "--rate", "--help",
                             "tolvane-prep side-a.flac side-a.wav && tolvane side-a.wav"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
