// tolvane-prep: turns any recording of a tape into one the converter reads well: the data
// channel alone, band-limited around the two tones, at a level that fills 8 bits, with the
// tape's speed corrected, as 8-bit mono WAV at 44100 Hz.
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_identity.h"
#include "options.h"
#include "speed_map.h"
#include "tone_analysis.h"
#include "wav_file.h"

namespace {

const char* const help_text =
    "Usage: tolvane-prep [options] IN OUT.wav\n"
    "\n"
    "Prepares a recording of an Atari cassette for tolvane: reads any format libsndfile reads\n"
    "(WAV, FLAC, Ogg/Vorbis, AIFF ...; any rate, any number of channels), takes the channel\n"
    "with the tape on it, removes DC, hum and hiss (a band from 3.4 to 6.1 kHz around the 3995\n"
    "and 5327 Hz tones, moved with the tape's speed), sets the level to fill 8 bits, corrects the\n"
    "tape's speed from the mark tone\n"
    "of the leader and of every gap between records, and writes 8-bit mono WAV at 44100 Hz.\n"
    "OUT may be a FIFO, so that tolvane can read it as it is written.\n"
    "\n"
    "  --channel C   left, right, mix, or a channel number from 1 to 1024; by default the channel\n"
    "                with the most energy between 3.5 and 6 kHz\n"
    "  --speed F     the tape's speed, 0.5 to 2, not measured: 1.03 when it played 3 % fast\n"
    "  --no-speed    leave the speed as it is\n"
    "  --rate HZ     44100 (default) or 22050\n"
    "  --help        this text\n"
    "\n"
    "OUT may be a FIFO or /dev/stdout; it is never IN itself.\n"
    "Exit status: 0 done, 1 bad arguments or unreadable input (nothing written).\n"
    "\n"
    "Example:\n"
    "  tolvane-prep side-a.flac side-a.wav && tolvane side-a.wav \"Side A\"\n";

constexpr size_t block_frames = 4096;
constexpr uint32_t max_channel = 1024;  // libsndfile's own limit
constexpr double headroom = 0.9;  // of full scale, for the level that 99.9 % of samples stay below

struct prep_request {
    std::string in;
    std::string out;
    std::string channel = "auto";
    double speed = 0;  // 0: measure
    bool no_speed = false;
    uint32_t rate = 44100;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "tolvane-prep: %s\n", message.c_str());
    return 1;
}

// Returns an empty string, or what is wrong with the arguments.
std::string parse_arguments(const std::vector<std::string>& args, prep_request& r, bool& help) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            help = true;
            return "";
        } else if (a == "--no-speed") {
            r.no_speed = true;
        } else if (a == "--channel" || a == "--speed" || a == "--rate") {
            if (!has_value) {
                return a + " needs a value";
            }
            const std::string& v = args[++i];
            uint32_t n = 0;
            if (a == "--channel") {
                if (v != "auto" && v != "left" && v != "right" && v != "mix" &&
                    !(parse_count(v, n) && n >= 1 && n <= max_channel)) {
                    return "bad channel: " + v + " (left, right, mix or a number from 1 to " +
                           std::to_string(max_channel) + ")";
                }
                r.channel = v;
            } else if (a == "--speed") {
                if (!parse_number(v, r.speed) || r.speed < 0.5 || r.speed > 2) {
                    return "bad speed: " + v + " (a factor from 0.5 to 2)";
                }
            } else if (!parse_count(v, n) || (n != 44100 && n != 22050)) {
                return "bad rate: " + v + " (44100 or 22050)";
            } else {
                r.rate = n;
            }
        } else if (a.rfind("--", 0) == 0) {
            return "unknown option: " + a;
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) {
        return "expected IN OUT.wav (see --help)";
    }
    if (r.no_speed && r.speed != 0) {
        return "--speed and --no-speed exclude each other";
    }
    r.in = paths[0];
    r.out = paths[1];
    if (same_file(r.in, r.out)) {
        return "the output " + r.out + " is the input " + r.in + " itself";
    }
    return "";
}

// Opens the recording, or says in the user's terms why it cannot be read.
SNDFILE* open_recording(const std::string& path, SF_INFO& info, std::string& why) {
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        why = std::strerror(errno);
        return nullptr;
    }
    const bool directory = is_directory(probe);
    std::fclose(probe);
    if (directory) {
        why = "it is a directory";
        return nullptr;
    }
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (sf != nullptr && (info.samplerate <= 0 || info.channels <= 0)) {
        sf_close(sf);
        sf = nullptr;
    }
    if (sf == nullptr) {
        const int code = sf_error(nullptr);
        why = code == SF_ERR_UNRECOGNISED_FORMAT
                  ? "not a recording in any format libsndfile reads (WAV, FLAC, Ogg, AIFF ...)"
                  : "its header is damaged or gives an impossible rate or channel count";
    }
    return sf;
}

std::string format_name(const SF_INFO& info) {
    SF_FORMAT_INFO major{};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    SF_FORMAT_INFO sub{};
    sub.format = info.format & SF_FORMAT_SUBMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub);
    return std::string(major.name != nullptr ? major.name : "?") + ", " +
           (sub.name != nullptr ? sub.name : "?") + ", " + std::to_string(info.channels) +
           (info.channels == 1 ? " channel, " : " channels, ") + std::to_string(info.samplerate) +
           " Hz";
}

std::string clock_time(double seconds) {
    const auto s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string channel_name(int source, int channels) {
    if (source < 0) {
        return "the mix of all channels";
    }
    std::string name = "channel " + std::to_string(source + 1);
    if (channels == 2) {
        name += source == 0 ? " (left)" : " (right)";
    }
    return name;
}

// A progress bar on standard error, only when that is a terminal.
struct progress {
    bool shown = isatty(2) != 0;
    double total = 0;
    int last_step = -1;

    void show(const char* what, double done, const std::string& extra) {
        const int step = total > 0 ? static_cast<int>(200 * done / total) : 0;
        if (!shown || step == last_step) {
            return;
        }
        last_step = step;
        const int filled = step / 10;
        std::fprintf(stderr, "\r%-9s [%-20s] %s / %s %s", what, std::string(filled, '#').c_str(),
                     clock_time(done).c_str(), clock_time(total).c_str(), extra.c_str());
        std::fflush(stderr);
    }
    void clear() {
        if (shown) {
            std::fprintf(stderr, "\r%79s\r", "");
        }
        last_step = -1;
    }
};

std::string percent(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f%%", (speed - 1) * 100);
    return text;
}

// The sample of `source` in a frame: a channel, or (-1) the mix of all of them.
double sample_of(const float* frame, int channels, int source) {
    if (source >= 0) {
        return frame[source];
    }
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
        sum += frame[c];
    }
    return sum / channels;
}

// The first pass: every candidate source analysed; returns the one with the most tape tone.
size_t analyse(SNDFILE* sf, const SF_INFO& info, const std::vector<int>& sources,
               std::vector<tone_analysis>& analyses, progress& bar) {
    std::vector<float> block(block_frames * info.channels);
    double done = 0;
    sf_count_t got;
    while ((got = sf_readf_float(sf, block.data(), block_frames)) > 0) {
        for (sf_count_t f = 0; f < got; ++f) {
            const float* frame = block.data() + f * info.channels;
            for (size_t s = 0; s < sources.size(); ++s) {
                analyses[s].add(sample_of(frame, info.channels, sources[s]));
            }
        }
        done += static_cast<double>(got) / info.samplerate;
        bar.show("analysing", done, "");
    }
    bar.clear();
    size_t best = 0;
    for (size_t s = 0; s < analyses.size(); ++s) {
        analyses[s].finish();
        if (analyses[s].band_energy > analyses[best].band_energy) {
            best = s;
        }
    }
    return best;
}

// The second pass: filter, level, resample with the speed correction, quantise to 8 bits.
bool convert(SNDFILE* sf, const SF_INFO& info, int source, double gain, const speed_map& speed,
             uint32_t rate, wav_writer& out, progress& bar) {
    // The band filter has left nothing above 6.1 kHz: from 32 kHz up that lies so far below the
    // input's Nyquist frequency that linear interpolation's images stay 30 dB down, and it is
    // several times faster than the sinc converters. Lower rates get the sinc converter.
    int error = 0;
    SRC_STATE* src = src_new(info.samplerate >= 32000 ? SRC_LINEAR : SRC_SINC_FASTEST, 1, &error);
    if (src == nullptr) {
        return false;
    }
    band_filter band = make_tone_band(info.samplerate, speed.typical());
    std::vector<float> block(block_frames * info.channels);
    std::vector<float> in(block_frames);
    std::vector<float> resampled(block_frames * 4 + 64);
    std::vector<uint8_t> bytes(resampled.size());
    double time = 0;
    bool end = false;
    while (!end) {
        const sf_count_t got = sf_readf_float(sf, block.data(), block_frames);
        end = got < static_cast<sf_count_t>(block_frames);
        for (sf_count_t f = 0; f < got; ++f) {
            in[f] = static_cast<float>(gain * band.run(sample_of(block.data() + f * info.channels,
                                                                 info.channels, source)));
        }
        const double factor = speed.at(time);
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = got;
        d.src_ratio = rate / static_cast<double>(info.samplerate) * factor;
        d.end_of_input = end ? 1 : 0;
        do {
            d.data_out = resampled.data();
            d.output_frames = static_cast<long>(resampled.size());
            if (src_process(src, &d) != 0) {
                src_delete(src);
                return false;
            }
            for (long i = 0; i < d.output_frames_gen; ++i) {
                const double x = std::fmax(-1.0, std::fmin(1.0, resampled[i]));
                bytes[i] = static_cast<uint8_t>(std::lround(127.5 + 127.5 * x));
            }
            write_wav_data(out, bytes.data(), static_cast<size_t>(d.output_frames_gen));
            d.data_in += d.input_frames_used;
            d.input_frames -= d.input_frames_used;
        } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
        time += static_cast<double>(got) / info.samplerate;
        bar.show("writing", time, "speed " + percent(factor));
    }
    bar.clear();
    src_delete(src);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    prep_request r;
    bool help = false;
    const std::string problem = parse_arguments({argv + 1, argv + argc}, r, help);
    if (help) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (!problem.empty()) {
        return fail(problem);
    }
    SF_INFO info{};
    std::string unreadable;
    SNDFILE* sf = open_recording(r.in, info, unreadable);
    if (sf == nullptr) {
        return fail("cannot read " + r.in + ": " + unreadable);
    }
    if (!info.seekable) {
        sf_close(sf);
        return fail(r.in + " is read twice and must be a file, not a pipe");
    }
    if (info.samplerate < 16000) {
        sf_close(sf);
        return fail(r.in + ": a rate of " + std::to_string(info.samplerate) +
                    " Hz cannot hold the tape's tones");
    }

    // The sources to analyse: the channel asked for, or each channel to pick from.
    std::vector<int> sources;
    if (r.channel == "auto") {
        for (int c = 0; c < info.channels; ++c) {
            sources.push_back(c);
        }
    } else {
        uint32_t n = 0;
        const int wanted = r.channel == "mix"    ? -1
                           : r.channel == "left" ? 0
                           : r.channel == "right"
                               ? 1
                               : (parse_count(r.channel, n), static_cast<int>(n) - 1);
        if (wanted >= info.channels) {
            sf_close(sf);
            return fail(r.in + " has " + std::to_string(info.channels) +
                        (info.channels == 1 ? " channel" : " channels") + ", no " + r.channel);
        }
        sources.push_back(wanted);
    }
    std::vector<tone_analysis> analyses(sources.size(), tone_analysis(info.samplerate));
    progress bar;
    bar.total = static_cast<double>(info.frames) / info.samplerate;
    const size_t best = analyse(sf, info, sources, analyses, bar);
    const tone_analysis& chosen = analyses[best];
    const int source = sources[best];
    if (r.channel == "auto" && info.channels > 1) {
        std::fprintf(stderr, "tolvane-prep: %s has the most tape tone\n",
                     channel_name(source, info.channels).c_str());
    }

    const double level = chosen.level_below(0.999);
    if (chosen.tones.empty() && r.speed == 0 && !r.no_speed) {
        sf_close(sf);
        return fail("no tape tone found in " + r.in +
                    " (no steady mark tone of 100 ms); give --speed or --no-speed to go on");
    }
    if (level < 1e-5) {
        sf_close(sf);
        return fail("no tape tone found in " + r.in + ": it is silent");
    }
    const speed_map speed = r.no_speed    ? constant_speed(1)
                            : r.speed > 0 ? constant_speed(r.speed)
                                          : measure_speed(chosen.tones);
    const double gain = headroom / level;

    wav_writer out;
    if (sf_seek(sf, 0, SEEK_SET) != 0 || !open_wav_writer(out, r.out, r.rate, 8)) {
        const std::string why = std::strerror(errno);
        sf_close(sf);
        return fail("cannot write " + r.out + ": " + why);
    }
    const bool converted = convert(sf, info, source, gain, speed, r.rate, out, bar);
    sf_close(sf);
    if (!converted) {
        discard_output(out.out);
        return fail("cannot convert " + r.in + ": the resampler failed");
    }
    const double seconds = static_cast<double>(out.written) / r.rate;
    if (!finish_wav_writer(out)) {
        return fail("cannot write " + r.out + ": " + std::strerror(errno));
    }

    std::string speed_text = r.no_speed ? "speed not corrected"
                             : r.speed > 0
                                 ? "speed " + percent(r.speed) + " (given)"
                                 : "speed " + percent(speed.typical()) + " (" +
                                       percent(speed.lowest()) + " to " + percent(speed.highest()) +
                                       " over " + std::to_string(speed.points.size()) + " tones)";
    std::fprintf(stderr, "tolvane-prep: %s: %s; %s; %s; gain %+.1f dB; %s: %u Hz 8-bit mono, %s\n",
                 r.in.c_str(), format_name(info).c_str(),
                 channel_name(source, info.channels).c_str(), speed_text.c_str(),
                 20 * std::log10(gain), r.out.c_str(), r.rate, clock_time(seconds).c_str());
    return 0;
}
