// tolvane-encode's command line: its help text and the request it makes.
#include <string>

#include "encode_request.h"
#include "numbers.h"

// Turns the command line into an encode_request. parse_arguments() reads option after option, sets
// the flags and the --file path itself and hands the options with a checked value to
// take_option(), which stores the value in the request or returns a complaint. The first complaint
// ends the reading, with whatever was stored before it still in the request. The operands are
// counted last, since their number depends on --file. The ranges and defaults in the help text are
// written out by hand, so a change to a check in take_option() or to a default needs the same
// change here.
const char* const encode_help_text =
    "Usage: tolvane-encode [options] IMAGE.cas OUT.wav\n"
    "       tolvane-encode [options] --file DATA OUT.wav\n"
    "\n"
    "Writes the recording of a cassette tape: FSK at 600 baud, mark 5327 Hz, space 3995 Hz.\n"
    "From an image, each \"data\" chunk is a record after the mark tone its aux field gives in\n"
    "milliseconds; \"baud\" chunks set the baud rate of the records after them; each \"fsk \"\n"
    "chunk is played as its tones, each for exactly its length, after the mark tone of its aux\n"
    "field. With --file, DATA is written as a cassette file: 132-byte records after a leader,\n"
    "as the computer writes it.\n"
    "\n"
    "Output:\n"
    "  --rate HZ        44100 (default), 22050 or 48000\n"
    "  --bits N         8 (default, unsigned) or 16 (signed)\n"
    "  --square         square waves instead of sines\n"
    "  --amplitude A    peak level, 0 < A <= 1 of full scale (default 0.9)\n"
    "  --tail SECONDS   mark tone after the last record, 0 to 3600 (default 1)\n"
    "\n"
    "Sound hardware and deck:\n"
    "  --tones MODE     how the machine makes the two tones: continuous (default: one\n"
    "                   oscillator, its phase running on across every change of tone), two (a\n"
    "                   channel per tone, both free-running) or restart (the phase starts at 0\n"
    "                   at every change of tone)\n"
    "  --highpass HZ    AC coupling: a first-order high-pass at HZ (1 to 2000)\n"
    "  --fade DB,HZ     the level fades by up to DB (0 to 40) and back, HZ (0.01 to 100) times\n"
    "                   a second, as oxide and azimuth vary along the tape\n"
    "  --allpass HZ,Q   a head's phase response: a second-order all-pass at HZ (100 to 10000)\n"
    "                   of quality Q (0.1 to 10)\n"
    "  --clicks COUNT,LEVEL  COUNT (0 to 1000000) one-sample clicks of LEVEL (0 to 1) at random\n"
    "                   times across the tape, of either sign (drawn from --seed)\n"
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
    "  --hum LEVEL[,HZ] mains hum at LEVEL of full scale (0 to 1), HZ 50 (default) or 60\n"
    "  --wow DEPTH,HZ[,DEGREES]  the speed swings by DEPTH (0 to 0.2: 0.03 is 3 %) at HZ\n"
    "                   (0.05 to 100), starting at the phase DEGREES (0 to 360, default 0)\n"
    "  --flutter DEPTH,HZ[,DEGREES]  a second, faster swing of the speed, the same ranges\n"
    "  --lowpass HZ[,ORDER]  a worn head's loss of highs: Butterworth low-pass at HZ (500 to\n"
    "                   20000) with ORDER poles (2, 4, 6 or 8; default 2), before the noise\n"
    "  --dropout START,MS,GAIN  the level drops to GAIN (0 to 1) for MS milliseconds (0.1 to\n"
    "                   60000) from START seconds of the recording; repeatable\n"
    "  --seed N         seed of the noise, 0 to 4294967295 (default 1); a seed gives the same\n"
    "                   file every time\n"
    "\n"
    "  -f, --force      replace an existing OUT.wav (otherwise an existing file is refused)\n"
    "  -q, --quiet      no progress (shown on a terminal for runs longer than a second)\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "\n"
    "DATA and IMAGE.cas may hold at most 16 MiB. OUT.wav may be a FIFO or /dev/stdout; it is\n"
    "never one of the inputs, and a recording too long for a WAV file (4 GiB) is refused. An\n"
    "existing regular file is replaced only with --force.\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Exit status: 0 done; 1 bad arguments, unreadable input, or OUT.wav exists and no --force\n"
    "was given (nothing is written then).\n";

namespace {

// Ids start at 256, above every unsigned char, so none can be taken for a short option's letter
// such as 'f'. A new option needs its id here, its row in long_options and a case in take_option()
// or a branch in parse_arguments(); without the last it reaches take_option()'s default and does
// nothing.
enum option_id {
    opt_rate = 256,
    opt_bits,
    opt_square,
    opt_amplitude,
    opt_tail,
    opt_file,
    opt_leader,
    opt_gap,
    opt_short_gaps,
    opt_baud,
    opt_noise,
    opt_speed,
    opt_dc,
    opt_clip,
    opt_drift,
    opt_hum,
    opt_wow,
    opt_flutter,
    opt_lowpass,
    opt_dropout,
    opt_seed,
    opt_tones,
    opt_highpass,
    opt_fade,
    opt_allpass,
    opt_clicks
};

// --force and --quiet carry the letters of -f and -q as their ids, so one branch serves both
// spellings. The row of zeros has to stay last: it marks the end of a getopt_long table.
const option long_options[] = {
    {"rate", required_argument, nullptr, opt_rate},
    {"bits", required_argument, nullptr, opt_bits},
    {"square", no_argument, nullptr, opt_square},
    {"amplitude", required_argument, nullptr, opt_amplitude},
    {"tail", required_argument, nullptr, opt_tail},
    {"file", required_argument, nullptr, opt_file},
    {"leader", required_argument, nullptr, opt_leader},
    {"gap", required_argument, nullptr, opt_gap},
    {"short-gaps", no_argument, nullptr, opt_short_gaps},
    {"baud", required_argument, nullptr, opt_baud},
    {"noise", required_argument, nullptr, opt_noise},
    {"speed", required_argument, nullptr, opt_speed},
    {"dc", required_argument, nullptr, opt_dc},
    {"clip", required_argument, nullptr, opt_clip},
    {"drift", required_argument, nullptr, opt_drift},
    {"hum", required_argument, nullptr, opt_hum},
    {"wow", required_argument, nullptr, opt_wow},
    {"flutter", required_argument, nullptr, opt_flutter},
    {"lowpass", required_argument, nullptr, opt_lowpass},
    {"dropout", required_argument, nullptr, opt_dropout},
    {"seed", required_argument, nullptr, opt_seed},
    {"tones", required_argument, nullptr, opt_tones},
    {"highpass", required_argument, nullptr, opt_highpass},
    {"fade", required_argument, nullptr, opt_fade},
    {"allpass", required_argument, nullptr, opt_allpass},
    {"clicks", required_argument, nullptr, opt_clicks},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// One of a few whole numbers.
std::string choice_option(const char* name, const char* text,
                          std::initializer_list<uint32_t> allowed, const char* list,
                          uint32_t& into) {
    // Parsed into a local first, so `into` keeps its old value when the text is refused: 12 for
    // --bits is a number but not in the list, and the bits stay as they were.
    uint32_t n = 0;
    if (parse_count(text, n) && std::find(allowed.begin(), allowed.end(), n) != allowed.end()) {
        into = n;
        return "";
    }
    return bad_value(name, text, list);
}

// One option and its value; returns an empty string, or what is wrong.
std::string take_option(int id, const char* name, const char* v, encode_request& r) {
    // Holds the numbers of a value such as DB,HZ. parse_numbers() is given the smallest and
    // largest count allowed, and its result is tested before l[0] is read, since l may be too
    // short when it fails.
    std::vector<double> l;
    synth_options& s = r.synth;
    switch (id) {
        case opt_rate:
            return choice_option(name, v, {44100, 22050, 48000}, "44100, 22050 or 48000",
                                 s.sample_rate);
        case opt_bits:
            return choice_option(name, v, {8, 16}, "8 or 16", s.bits);
        case opt_amplitude:
            // The lower end of 1e-6 turns the help's 0 < A into a range with a smallest value, so
            // that 0 is left out.
            return number_option(name, v, 1e-6, 1, s.amplitude);
        case opt_tail:
            return number_option(name, v, 0, 3600, r.tail);
        case opt_leader:
            return number_option(name, v, 0, 3600, r.leader);
        case opt_gap:
            return number_option(name, v, 0, 3600, r.gap);
        case opt_baud:
            return count_option(name, v, 100, 2400, r.baud);
        case opt_noise:
            return number_option(name, v, -20, 200, s.snr_db);
        case opt_speed:
            return number_option(name, v, 0.5, 2, s.speed);
        case opt_dc:
            return number_option(name, v, -1, 1, s.dc_offset);
        case opt_clip:
            return number_option(name, v, 1e-6, 1, s.clip);
        case opt_drift:
            // Just D is checked here. Whether the speed stays within 0.5 to 2 to the end also
            // depends on the length of the tape, which this function does not know.
            return number_option(name, v, -0.01, 0.01, s.speed_drift);
        case opt_hum: {
            if (!parse_numbers(v, l, 1, 2) || l[0] < 0 || l[0] > 1 ||
                (l.size() == 2 && l[1] != 50 && l[1] != 60)) {
                return bad_value(name, v, "LEVEL[,HZ]: level 0 to 1, 50 or 60 Hz");
            }
            s.hum = l[0];
            // Written even when HZ is left out, so --hum 0.1 after --hum 0.1,60 goes back to 50 Hz
            // instead of keeping 60.
            s.hum_hz = l.size() == 2 ? l[1] : 50;
            return "";
        }
        case opt_tones: {
            // A std::string, so that the comparisons below are of text and not of pointers.
            const std::string mode = v;
            if (mode != "continuous" && mode != "two" && mode != "restart") {
                return bad_value(name, v, "continuous, two or restart");
            }
            // The mode is one of the three by now, so the last arm can only mean continuous. A
            // fourth mode needs both a test above and an arm here, or it would be taken as
            // continuous.
            s.tones = mode == "two"       ? tone_mode::two
                      : mode == "restart" ? tone_mode::restart
                                          : tone_mode::continuous;
            return "";
        }
        case opt_highpass:
            return number_option(name, v, 1, 2000, s.highpass_hz);
        case opt_fade: {
            if (!parse_numbers(v, l, 2, 2) || l[0] < 0 || l[0] > 40 || l[1] < 0.01 || l[1] > 100) {
                return bad_value(name, v, "DB,HZ: 0 to 40 dB, 0.01 to 100 Hz");
            }
            s.fade = {l[0], l[1]};
            return "";
        }
        case opt_allpass: {
            if (!parse_numbers(v, l, 2, 2) || l[0] < 100 || l[0] > 10000 || l[1] < 0.1 ||
                l[1] > 10) {
                return bad_value(name, v, "HZ,Q: 100 to 10000 Hz, Q 0.1 to 10");
            }
            s.allpass = {l[0], l[1]};
            return "";
        }
        case opt_clicks: {
            // The count is read as a double: the floor test refuses parts of a click such as 2.5,
            // and the range test ensures that the cast below fits a uint32_t.
            if (!parse_numbers(v, l, 2, 2) || l[0] < 0 || l[0] > 1000000 ||
                l[0] != std::floor(l[0]) || l[1] < 0 || l[1] > 1) {
                return bad_value(name, v, "COUNT,LEVEL: 0 to 1000000 clicks, level 0 to 1");
            }
            s.clicks = {static_cast<uint32_t>(l[0]), l[1]};
            return "";
        }
        case opt_seed:
            return count_option(name, v, 0, UINT32_MAX, s.seed);
        case opt_wow:
        case opt_flutter: {
            if (!parse_numbers(v, l, 2, 3) || l[0] < 0 || l[0] > 0.2 || l[1] < 0.05 || l[1] > 100 ||
                (l.size() == 3 && (l[2] < 0 || l[2] > 360))) {
                return bad_value(
                    name, v, "DEPTH,HZ[,DEGREES]: depth 0 to 0.2, 0.05 to 100 Hz, phase 0 to 360");
            }
            // One check serves both swings and the id alone decides which is written, so --wow and
            // --flutter can be given together.
            synth_options::wobble& w = id == opt_wow ? s.wow : s.flutter;
            w.depth = l[0];
            w.hz = l[1];
            // Kept as a fraction of a turn, not in degrees: 90 becomes 90 / 360 = 0.25. Left out,
            // it is written as 0, which clears the phase of an earlier use of the same option.
            w.phase = l.size() == 3 ? l[2] / 360 : 0.0;
            return "";
        }
        case opt_lowpass: {
            const bool read = parse_numbers(v, l, 1, 2);
            // Worked out before `read` is tested, so l may be short here and the size test keeps
            // l[1] from being read when it is not there. The order must be whole: 2.5 differs from
            // its floor and is refused, where the cast alone would make it 2.
            const bool order_ok = l.size() < 2 || (l[1] == std::floor(l[1]) && l[1] <= 8 &&
                                                   is_filter_order(static_cast<int>(l[1])));
            if (!read || l[0] < 500 || l[0] > 20000 || !order_ok) {
                return bad_value(name, v, "HZ[,ORDER]: 500 to 20000 Hz, order 2, 4, 6 or 8");
            }
            s.lowpass_hz = l[0];
            s.lowpass_order = l.size() == 2 ? static_cast<int>(l[1]) : 2;
            return "";
        }
        case opt_dropout: {
            if (!parse_numbers(v, l, 3, 3) || l[0] < 0 || l[1] < 0.1 || l[1] > 60000 || l[2] < 0 ||
                l[2] > 1) {
                return bad_value(name, v, "START,MS,GAIN: from 0 s, 0.1 to 60000 ms, gain 0 to 1");
            }
            // Added to the list where other options overwrite, so a repeated --dropout adds
            // another one. MS becomes seconds, the unit of START: 10,250,0.2 is stored as 10 s,
            // 0.25 s and a gain of 0.2.
            s.dropouts.push_back({l[0], l[1] / 1000, l[2]});
            return "";
        }
        default:
            // An id without a case is no error. --square, --short-gaps and --file have none
            // because parse_arguments() takes them before it calls this.
            return "";
    }
}

}  // namespace

command_line parse_arguments(int argc, char** argv, encode_request& r) {
    option_reader o(argc, argv, "fq", long_options);
    while (o.next()) {
        if (o.id == 'f') {
            r.force = true;
        } else if (o.id == 'q') {
            r.quiet = true;
        } else if (o.id == opt_square) {
            r.synth.square = true;
        } else if (o.id == opt_short_gaps) {
            // The same field as --gap writes, so the later of the two on the line wins: --gap 5
            // --short-gaps gives 0.25 s, the other order 5 s.
            r.gap = 0.25;
        } else if (o.id == opt_file) {
            r.data_file = o.value;
        } else {
            const std::string bad = take_option(o.id, o.name, o.value, r);
            if (!bad.empty()) {
                return {.problem = bad};
            }
        }
    }
    // Tested before the operands are counted, so a line that the reader has already settled goes
    // back as it is, not with a complaint about missing paths.
    if (o.line.settled()) {
        return o.line;
    }
    r.paths = o.operands();
    // With --file the input is the option's value, which leaves OUT.wav as the one operand;
    // without it IMAGE.cas and OUT.wav are both operands. So --file DATA followed by two paths is
    // refused.
    const size_t wanted = r.data_file.empty() ? 2 : 1;
    if (r.paths.size() != wanted) {
        return {.problem = r.data_file.empty() ? "expected IMAGE.cas OUT.wav (see --help)"
                                               : "expected --file DATA OUT.wav (see --help)"};
    }
    return {};
}
