// tolvane-encode: writes the recording of a tape from a cassette image or a data file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cas_image.h"
#include "files/file_identity.h"
#include "options.h"
#include "tape.h"
#include "wav_file.h"
#include "whole_file.h"

namespace {

const char* const help_text =
    "Usage: tolvane-encode [options] IMAGE.cas OUT.wav\n"
    "       tolvane-encode [options] --file DATA OUT.wav\n"
    "\n"
    "Writes the recording of a cassette tape: FSK at 600 baud, mark 5327 Hz, space 3995 Hz.\n"
    "From an image, each \"data\" chunk is a record after the mark tone its aux field gives in\n"
    "milliseconds; \"baud\" chunks set the baud rate of the records after them. With --file, DATA\n"
    "is written as a cassette file: 132-byte records after a leader, as the computer writes it.\n"
    "\n"
    "Output:\n"
    "  --rate HZ        44100 (default), 22050 or 48000\n"
    "  --bits N         8 (default, unsigned) or 16 (signed)\n"
    "  --square         square waves instead of sines\n"
    "  --amplitude A    peak level, 0 < A <= 1 of full scale (default 0.9)\n"
    "  --tail SECONDS   mark tone after the last record, 0 to 3600 (default 1)\n"
    "\n"
    "With --file:\n"
    "  --leader SECONDS mark tone before the first record, 0 to 3600 (default 20)\n"
    "  --gap SECONDS    mark tone before every later record, 0 to 3600 (default 3)\n"
    "  --short-gaps     0.25 s gaps, as in continuous writes\n"
    "  --baud N         baud rate of the records, 100 to 2400 (default 600)\n"
    "\n"
    "Test signals (to check a decoder; not for real tapes):\n"
    "  --noise SNR      white noise at SNR dB against the tone, -20 to 200\n"
    "  --speed FACTOR   tape speed, 0.5 to 2: every frequency and duration scaled (default 1)\n"
    "  --dc OFFSET      DC offset, a fraction of full scale (-1 to 1)\n"
    "  --clip LEVEL     clip the tone at LEVEL of full scale (0 < LEVEL <= 1)\n"
    "  --drift D        the speed changes by D per second of tape (0.001: +0.1 % a second),\n"
    "                   -0.01 to 0.01; the speed must stay within 0.5 to 2 to the end\n"
    "  --hum LEVEL      50 Hz hum at LEVEL of full scale (0 to 1)\n"
    "  --wow DEPTH,HZ   the speed swings by DEPTH (0 to 0.2: 0.03 is 3 %) at HZ (0.05 to 100)\n"
    "  --flutter DEPTH,HZ  a second, faster swing of the speed, the same ranges\n"
    "  --lowpass HZ[,ORDER]  a worn head's loss of highs: Butterworth low-pass at HZ (500 to\n"
    "                   20000) with ORDER poles (2, 4, 6 or 8; default 2), before the noise\n"
    "  --dropout START,MS,GAIN  the level drops to GAIN (0 to 1) for MS milliseconds (0.1 to\n"
    "                   60000) from START seconds of the recording; repeatable\n"
    "  --seed N         seed of the noise, 0 to 4294967295 (default 1); a seed gives the same\n"
    "                   file every time\n"
    "\n"
    "  --help           this text\n"
    "\n"
    "DATA and IMAGE.cas may hold at most 16 MiB. OUT.wav may be a FIFO or /dev/stdout; it is\n"
    "never one of the inputs, and a recording too long for a WAV file (4 GiB) is refused.\n"
    "Exit status: 0 done, 1 bad arguments or unreadable input (nothing written).\n";

struct encode_request {
    synth_options synth;
    std::string data_file;  // --file
    double leader = 20.0;
    double gap = 3.0;
    double tail = 1.0;
    uint32_t baud = 600;
    std::vector<std::string> paths;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "tolvane-encode: %s\n", message.c_str());
    return 1;
}

// Returns an empty string, or what is wrong with the arguments.
std::string parse_arguments(int argc, char** argv, encode_request& r, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        std::vector<double> list;
        double d = 0;
        uint32_t n = 0;
        if (arg == "--help" || arg == "-h") {
            help = true;
            return "";
        } else if (arg == "--square") {
            r.synth.square = true;
        } else if (arg == "--short-gaps") {
            r.gap = 0.25;
        } else if (arg == "--file") {
            if (!value(r.data_file)) {
                return "--file needs a file name";
            }
        } else if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            if (!value(v)) {
                return arg + " needs a value";
            }
            const bool is_number = parse_number(v, d);
            const bool is_count = parse_count(v, n);
            if (arg == "--rate" && is_count && (n == 44100 || n == 22050 || n == 48000)) {
                r.synth.sample_rate = n;
            } else if (arg == "--bits" && is_count && (n == 8 || n == 16)) {
                r.synth.bits = n;
            } else if (arg == "--amplitude" && is_number && d > 0 && d <= 1) {
                r.synth.amplitude = d;
            } else if (arg == "--tail" && is_number && d >= 0 && d <= 3600) {
                r.tail = d;
            } else if (arg == "--leader" && is_number && d >= 0 && d <= 3600) {
                r.leader = d;
            } else if (arg == "--gap" && is_number && d >= 0 && d <= 3600) {
                r.gap = d;
            } else if (arg == "--baud" && is_count && n >= 100 && n <= 2400) {
                r.baud = n;
            } else if (arg == "--noise" && is_number && d >= -20 && d <= 200) {
                r.synth.snr_db = d;
            } else if (arg == "--speed" && is_number && d >= 0.5 && d <= 2) {
                r.synth.speed = d;
            } else if (arg == "--dc" && is_number && d >= -1 && d <= 1) {
                r.synth.dc_offset = d;
            } else if (arg == "--clip" && is_number && d > 0 && d <= 1) {
                r.synth.clip = d;
            } else if (arg == "--drift" && is_number && d >= -0.01 && d <= 0.01) {
                r.synth.speed_drift = d;
            } else if (arg == "--hum" && is_number && d >= 0 && d <= 1) {
                r.synth.hum = d;
            } else if ((arg == "--wow" || arg == "--flutter") && parse_numbers(v, list, 2, 2) &&
                       list[0] >= 0 && list[0] <= 0.2 && list[1] >= 0.05 && list[1] <= 100) {
                (arg == "--wow" ? r.synth.wow : r.synth.flutter) = {list[0], list[1]};
            } else if (arg == "--lowpass" && parse_numbers(v, list, 1, 2) && list[0] >= 500 &&
                       list[0] <= 20000 &&
                       (list.size() == 1 || (list[1] == std::floor(list[1]) && list[1] <= 8 &&
                                             is_filter_order(static_cast<int>(list[1]))))) {
                r.synth.lowpass_hz = list[0];
                r.synth.lowpass_order = list.size() == 2 ? static_cast<int>(list[1]) : 2;
            } else if (arg == "--dropout" && parse_numbers(v, list, 3, 3) && list[0] >= 0 &&
                       list[1] >= 0.1 && list[1] <= 60000 && list[2] >= 0 && list[2] <= 1) {
                r.synth.dropouts.push_back({list[0], list[1] / 1000, list[2]});
            } else if (arg == "--seed" && is_count) {
                r.synth.seed = n;
            } else {
                return "bad option or value: " + arg + " " + v;
            }
        } else {
            r.paths.push_back(arg);
        }
    }
    const size_t wanted = r.data_file.empty() ? 2 : 1;
    if (r.paths.size() != wanted) {
        return r.data_file.empty() ? "expected IMAGE.cas OUT.wav (see --help)"
                                   : "expected --file DATA OUT.wav (see --help)";
    }
    return "";
}

// The speed at the tape's end must stay within the range --speed allows.
std::string check_speed(const synth_options& opt, double seconds) {
    const double end = opt.speed + opt.speed_drift * seconds;
    // Only the drift is checked: wow and flutter of at most 20 % each keep any speed above 0.3.
    if (end < 0.5 || end > 2) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "--drift %g makes the speed %.3g by the end of the tape (%.0f s); it must "
                      "stay within 0.5 to 2",
                      opt.speed_drift, end, seconds);
        return text;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    encode_request r;
    bool help = false;
    const std::string error = parse_arguments(argc, argv, r, help);
    if (help) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (!error.empty()) {
        return fail(error);
    }
    const std::string input = r.data_file.empty() ? r.paths[0] : r.data_file;
    const std::string& output = r.paths.back();
    if (same_file(input, output)) {
        return fail("the output " + output + " is the input " + input + " itself");
    }
    std::vector<uint8_t> bytes;
    const std::string unreadable = read_whole_file(input, bytes);
    if (!unreadable.empty()) {
        return fail("cannot read " + input + ": " + unreadable);
    }
    std::vector<tape_block> blocks;
    if (r.data_file.empty()) {
        std::vector<cas_chunk> chunks;
        const std::string problem = parse_cas(bytes, chunks);
        if (!problem.empty()) {
            return fail(input + ": " + problem);
        }
        std::vector<std::string> warnings;
        blocks = blocks_from_image(chunks, warnings);
        for (const std::string& w : warnings) {
            std::fprintf(stderr, "tolvane-encode: %s: %s\n", input.c_str(), w.c_str());
        }
    } else {
        blocks = blocks_from_file(bytes, r.leader, r.gap, r.baud);
    }
    const double seconds = tape_seconds(blocks, r.tail);
    const std::string bad_speed = check_speed(r.synth, seconds);
    if (!bad_speed.empty()) {
        return fail(bad_speed);
    }
    const uint32_t sample_bytes = r.synth.bits / 8;
    const auto too_long = [&](uint64_t size) {
        return fail("the recording would take " + std::to_string(size >> 20) +
                    " MiB, more than a WAV file holds (4 GiB)");
    };
    // The fastest the tape plays bounds its size from below: far too long is refused at once.
    const double fastest = std::max(r.synth.speed, r.synth.speed + r.synth.speed_drift * seconds) *
                           (1 + r.synth.wow.depth) * (1 + r.synth.flutter.depth);
    const double least = seconds * r.synth.sample_rate / fastest * sample_bytes;
    if (least > static_cast<double>(wav_max_data_size)) {
        return too_long(static_cast<uint64_t>(least));
    }
    // The exact size goes into the header first, so that a FIFO or a pipe gets a true one.
    fsk_synth counter = make_synth(r.synth);
    counter.count_only = true;
    play_tape(counter, blocks, r.tail);
    const uint64_t data_size = counter.frames * sample_bytes;
    if (data_size > wav_max_data_size) {
        return too_long(data_size);
    }
    wav_writer w;
    if (!open_wav_writer(w, output, r.synth.sample_rate, r.synth.bits, data_size)) {
        return fail("cannot write " + output + ": " + std::strerror(errno));
    }
    fsk_synth s = make_synth(r.synth);
    s.drain = [&w](const uint8_t* data, size_t count) { write_wav_data(w, data, count); };
    play_tape(s, blocks, r.tail);
    if (!finish_wav_writer(w)) {
        return fail("cannot write " + output + ": " + std::strerror(errno));
    }
    return 0;
}
