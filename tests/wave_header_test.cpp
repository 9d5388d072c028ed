// The header check, end to end: every rejection message, nothing created, and the accepted rates.
#include <gtest/gtest.h>

#include <algorithm>

#include "memory_conversion.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"
#include "wav_builder.h"
#include "wave/wave_header.h"

namespace {

// Each text is compared with the whole of the error output, so the line breaks at both ends count.
const char* const not_riff = "\nThis is not a valid .wav file, it does not begin with \"RIFF\".\n";
const char* const bad_file_length = "\nThis is not a valid .wav file, invalid file length.\n";
const char* const no_wave = "\nThis is not a valid .wav file, it does not contain \"WAVE\".\n";
const char* const no_fmt = "\nThis is not a valid .wav file, it does not contain \"fmt \".\n";
const char* const bad_chunk_length = "\nThis is not a valid .wav file, invalid chunk length.\n";
const char* const bad_format_data = "\nThis is not a valid .wav file, invalid format data.\n";
const char* const unsupported_rate = "\nSample rates other than 22.050 and 44.100 not supported.\n";
const char* const not_mono =
    "\nNot a MONO wave file, stereo and multi-channel files not supported.\n";
const char* const not_8_bit = "\nNot a sound file sampled at 8 bit, format not supported.\n";
const char* const no_data = "\nThis is not a valid .wav file, it does not contain \"data\".\n";

// Keeps the first bytes of the 44-byte header, as if the file ended there.
std::vector<uint8_t> cut(size_t length) {
    std::vector<uint8_t> h = wav_header();
    h.resize(length);
    return h;
}

// Takes a plain function pointer, so the lambdas given to it cannot capture anything.
std::vector<uint8_t> with(void (*change)(wav_fields&)) {
    wav_fields f;
    change(f);
    return wav_header(f);
}

// fmt chunk of 18 bytes: its 2-byte extension stands where "data" is expected.
std::vector<uint8_t> fmt_size_18() {
    wav_fields f;
    f.fmt_size = 18;
    std::vector<uint8_t> h = wav_header(f);
    // The RIFF part takes 12 bytes, the fmt id and size 8 and the format 16, so 36 is where "data"
    // stood; it moves to 38.
    h.insert(h.begin() + 36, {0, 0});
    return h;
}

std::vector<uint8_t> list_chunk_before_data() {
    std::vector<uint8_t> h = wav_header();
    // A well-formed chunk with a length of 4 and 4 bytes of payload. The file is still expected to
    // fail with the missing "data" message, since that id must come straight after the format.
    const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    h.insert(h.begin() + 36, std::begin(list), std::end(list));
    return h;
}

struct rejected_case {
    const char* name;
    std::vector<uint8_t> file;
    std::string message;
};

// The cuts follow the header's offsets: RIFF at 0, its size at 4, WAVE at 8, "fmt " at 12, its
// size at 16, the format from 20, the bit depth at 34, "data" at 36 and its size at 40. So 34
// bytes hold the format up to the block alignment, and 35 add half of the bit depth. A cut inside
// a field gives that field's message.
std::vector<rejected_case> rejected_cases() {
    std::vector<uint8_t> riff_lower = wav_header();
    riff_lower[0] = 'r';
    return {
        {"empty", {}, not_riff},
        {"three_bytes", cut(3), not_riff},
        {"riff_lower_case", riff_lower, not_riff},
        {"rifx", with([](wav_fields& f) { f.riff = "RIFX"; }), not_riff},
        {"cut_in_riff_size", cut(6), bad_file_length},
        {"cut_in_wave", cut(10), no_wave},
        {"not_wave", with([](wav_fields& f) { f.wave = "WAVF"; }), no_wave},
        {"cut_in_fmt", cut(14), no_fmt},
        {"fmt_upper_case", with([](wav_fields& f) { f.fmt = "FMT "; }), no_fmt},
        {"cut_in_fmt_size", cut(18), bad_chunk_length},
        {"cut_in_format_bytes", cut(25), bad_format_data},
        {"cut_after_format_bytes", cut(34), bad_format_data},
        {"cut_in_bits", cut(35), bad_format_data},
        {"rate_48000", with([](wav_fields& f) { f.sample_rate = 48000; }), unsupported_rate},
        {"rate_44099", with([](wav_fields& f) { f.sample_rate = 44099; }), unsupported_rate},
        {"rate_11025", with([](wav_fields& f) { f.sample_rate = 11025; }), unsupported_rate},
        {"rate_88200", with([](wav_fields& f) { f.sample_rate = 88200; }), unsupported_rate},
        {"stereo_16_bit_48000", with([](wav_fields& f) {
             // Rate, tag, channels and depth are all wrong here, and the rate's message is the one
             // expected: the rate is checked before the other three.
             f.sample_rate = 48000;
             f.channels = 2;
             f.bits = 16;
             f.format_tag = 3;
         }),
         unsupported_rate},
        {"float_tag", with([](wav_fields& f) { f.format_tag = 3; }),
         "\nNot a PCM wave file, format 0x0003 not supported.\n"},
        {"extensible_tag", with([](wav_fields& f) { f.format_tag = 65534; }),
         "\nNot a PCM wave file, format 0xfffe not supported.\n"},
        {"stereo", with([](wav_fields& f) { f.channels = 2; }), not_mono},
        {"stereo_22050", with([](wav_fields& f) {
             // The rate is an accepted one, so the check gets as far as the channels.
             f.channels = 2;
             f.sample_rate = 22050;
         }),
         not_mono},
        {"sixteen_bit", with([](wav_fields& f) { f.bits = 16; }), not_8_bit},
        {"fmt_size_18", fmt_size_18(), no_data},
        {"chunk_before_data", list_chunk_before_data(), no_data},
        {"cut_in_data_id", cut(38), no_data},
        {"cut_in_data_size", cut(42), bad_chunk_length},
    };
}

// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const rejected_case& c, std::ostream* os) {
    *os << c.name;
}

class RejectedHeader : public testing::TestWithParam<rejected_case> {};

// The /f option asks for one more output file, so the listing shows that this one is not created
// either when the header is refused.
TEST_P(RejectedHeader, PrintsItsMessageAndCreatesNothing) {
    temp_dir dir;
    write_bytes(dir / "tape.wav", GetParam().file);
    const run_result r = run_program(tolvane_binary(), {"tape.wav", "/f"}, dir.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, GetParam().message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"tape.wav"});
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Header, RejectedHeader, testing::ValuesIn(rejected_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RejectedHeaderFiles, ExistingOutputsAreNotTouched) {
    temp_dir dir;
    // 20 bytes end right after the fmt size, so the header is refused for its missing format while
    // outputs of an earlier run lie beside it.
    write_bytes(dir / "tape.wav", cut(20));
    write_text(dir / "tape.hex", "old listing\n");
    write_text(dir / "tape.cas", "old image");
    write_text(dir / "tape.fsk", "old table\n");
    const run_result r = run_program(tolvane_binary(), {"tape.wav", "/f"}, dir.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_text(dir / "tape.hex"), "old listing\n");
    EXPECT_EQ(read_text(dir / "tape.cas"), "old image");
    EXPECT_EQ(read_text(dir / "tape.fsk"), "old table\n");
    EXPECT_EQ(list_dir(dir.path).size(), 4u);
}

// The settings selected by each accepted rate, and the first sample right after the header.
// What each rate's settings do: a tape recorded at either rate decodes, every record "ok" at
// 600 baud, and the header's data follows the header at once.
TEST(AcceptedHeader, TapesAtEitherRateDecode) {
    for (const uint32_t rate : {44100u, 22050u}) {
        temp_dir dir;
        synth_options opt;
        opt.sample_rate = rate;
        write_bytes(dir / "game.wav", cassette_file_wav(sample_data(300, 8), opt));
        const run_result r = run_program(tolvane_binary(), {"game.wav"}, dir.path.string());
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 matches only at the very start, so this asks whether the error
        // output begins with the format line.
        EXPECT_EQ(
            r.err.rfind(
                "\nMONO 8 bit PCM format.  Sampling rate is " + std::to_string(rate) + " Hz.\n", 0),
            0u);
        EXPECT_NE(r.err.find("baud"), std::string::npos);
        const std::string hex = read_text(dir / "game.hex");
        // 300 bytes make two full records, one of 44 bytes and the end record: 4 lines, after one
        // other line.
        EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'), 1 + 4) << hex;
        EXPECT_EQ(hex.find(" bad"), std::string::npos) << rate;
    }
}

// No length field is compared with anything: any RIFF and data size, and an empty data part.
TEST(AcceptedHeader, EmptyDataGivesTheSixteenByteImage) {
    // The sizes are too small, or far larger than the 44-byte file, and each run must give the
    // same output.
    for (const uint32_t size : {0u, 1u, 0xFFFFFFFFu}) {
        for (const uint32_t rate : {44100u, 22050u}) {
            temp_dir dir;
            wav_fields f;
            f.sample_rate = rate;
            f.data_size = size;
            f.riff_size = size;
            write_bytes(dir / "game.wav", wav_header(f));
            const run_result r = run_program(tolvane_binary(), {"game.wav"}, dir.path.string());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "\n");
            EXPECT_EQ(r.err, "\nMONO 8 bit PCM format.  Sampling rate is " + std::to_string(rate) +
                                 " Hz.\n\nDone processing.\n");
            // Two chunks of 8 bytes without payload: "FUJI" with aux 0, and "baud" with aux 58 02,
            // which is 0x0258 = 600.
            const std::vector<uint8_t> image = {0x46, 0x55, 0x4A, 0x49, 0, 0, 0,    0,
                                                0x62, 0x61, 0x75, 0x64, 0, 0, 0x58, 0x02};
            EXPECT_EQ(read_bytes(dir / "game.cas"), image);
            EXPECT_EQ(read_text(dir / "game.hex"), "\n");
            // The extra parentheses keep the macro from splitting its arguments at the commas in
            // the braces. Without /f there is no .fsk file in the list.
            EXPECT_EQ(list_dir(dir.path),
                      (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
        }
    }
}

}  // namespace
