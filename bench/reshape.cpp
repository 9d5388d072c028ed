// Turns a mono test recording into the forms users record tapes in, for the quality sweep:
//   reshape IN OUT [--format pcm16|pcm24|float|flac] [--rate HZ] [--invert]
//                  [--other noise|music LEVEL] [--side left|right]
// --other puts the tape on one channel of a stereo file (--side, default left) and white noise
// or music at LEVEL (peak, of full scale) on the other.
#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: reshape IN OUT [options]\n");
        return 1;
    }
    std::string format = "pcm16", other, side = "left";
    int rate = 0;
    double level = 0;
    bool invert = false;
    // An option whose value is missing fails its own bounds test and ends up in the last branch,
    // reported as a bad option.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--format" && i + 1 < argc) {
            format = argv[++i];
        } else if (a == "--rate" && i + 1 < argc) {
            rate = std::atoi(argv[++i]);
        } else if (a == "--invert") {
            invert = true;
        } else if (a == "--other" && i + 2 < argc) {
            // Two values are taken here, hence the test for i + 2. The kind is not checked: any
            // word but "noise" gives music.
            other = argv[++i];
            level = std::atof(argv[++i]);
        } else if (a == "--side" && i + 1 < argc) {
            side = argv[++i];
        } else {
            std::fprintf(stderr, "reshape: bad option %s\n", a.c_str());
            return 1;
        }
    }
    SF_INFO in_info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &in_info);
    if (in == nullptr || in_info.channels != 1) {
        std::fprintf(stderr, "reshape: %s: not a mono recording\n", argv[1]);
        return 1;
    }
    std::vector<float> x(static_cast<size_t>(in_info.frames));
    sf_readf_float(in, x.data(), in_info.frames);
    sf_close(in);
    if (rate != 0 && rate != in_info.samplerate) {
        // Room for the expected length and 16 samples more, in case the resampler rounds up: 1000
        // samples from 22050 to 44100 Hz get 2016 places.
        std::vector<float> y(static_cast<size_t>(x.size() * (double(rate) / in_info.samplerate)) +
                             16);
        SRC_DATA d{};
        d.data_in = x.data();
        d.input_frames = static_cast<long>(x.size());
        d.data_out = y.data();
        d.output_frames = static_cast<long>(y.size());
        d.src_ratio = double(rate) / in_info.samplerate;
        src_simple(&d, SRC_SINC_BEST_QUALITY, 1);
        // Cuts the buffer to what was really produced, so that the spare zeros do not end up in
        // the recording.
        y.resize(static_cast<size_t>(d.output_frames_gen));
        x.swap(y);
    } else {
        // From here on rate is the rate of x in either case; the music's time scale and the output
        // header both rely on it.
        rate = in_info.samplerate;
    }
    // Done before the channels are put together, so only the tape is inverted, not the other
    // channel.
    if (invert) {
        for (float& v : x) {
            v = -v;
        }
    }
    // Without --other the output stays mono and --side has no effect.
    const int channels = other.empty() ? 1 : 2;
    std::vector<float> frames(x.size() * channels);
    // The fixed seed gives the same noise on each run, so results of a sweep can be compared.
    std::mt19937 rng(5);
    // LEVEL is three standard deviations: 0.3 gives a deviation of 0.1, and about one sample in
    // 370 goes beyond LEVEL.
    std::normal_distribution<double> noise(0, level / 3);
    const int tape = side == "right" ? 1 : 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (channels == 1) {
            frames[i] = x[i];
            continue;
        }
        const double t = double(i) / rate;
        // The music's three weights add up to 1, so its peak cannot pass LEVEL.
        const double o = other == "noise"
                             ? noise(rng)
                             : level * (0.5 * std::sin(2 * std::numbers::pi * 220 * t) +
                                        0.3 * std::sin(2 * std::numbers::pi * 1320 * t) +
                                        0.2 * std::sin(2 * std::numbers::pi * 4400 * t));
        // With the tape on the left it takes place 2i and the other signal 2i + 1; on the right
        // the two swap.
        frames[2 * i + tape] = x[i];
        frames[2 * i + 1 - tape] = static_cast<float>(std::fmax(-1.0, std::fmin(1.0, o)));
    }
    SF_INFO out_info{};
    out_info.samplerate = rate;
    out_info.channels = channels;
    // A format name not listed here falls through to 16-bit WAV without a message.
    out_info.format = format == "flac"    ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                      : format == "pcm24" ? SF_FORMAT_WAV | SF_FORMAT_PCM_24
                      : format == "float" ? SF_FORMAT_WAV | SF_FORMAT_FLOAT
                                          : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &out_info);
    if (out == nullptr) {
        std::fprintf(stderr, "reshape: %s\n", sf_strerror(nullptr));
        return 1;
    }
    // The count is in frames, so it is x.size() for stereo as well, not the size of the
    // interleaved buffer.
    sf_writef_float(out, frames.data(), static_cast<sf_count_t>(x.size()));
    sf_close(out);
    return 0;
}
