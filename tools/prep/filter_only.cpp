#include "filter_only.h"

#include <samplerate.h>

#include <cmath>

#include "pcm_quantiser.h"
#include "tone_analysis.h"
#include "tone_bands.h"

namespace {

constexpr double headroom = 0.9;  // of full scale, for the level that 99.9 % of samples stay below
constexpr double silent = 1e-5;   // a band level below this is no signal at all
// Linear interpolation is enough from this input rate up (see convert).
constexpr int linear_from_rate = 32000;
// The resampler's output per block: up to the largest ratio (a 22050 Hz input to 44100 Hz
// played 25 % fast is 2.5), and some more it may hold back.
constexpr size_t output_frames = block_frames * 4 + 64;

size_t analyse(recording& rec, const std::vector<int>& sources,
               std::vector<tone_analysis>& analyses, progress& bar) {
    const int channels = rec.info.channels;
    read_blocks(rec, [&](const float* frames, size_t count, double done) {
        for (size_t f = 0; f < count; ++f) {
            const float* frame = frames + f * channels;
            for (size_t s = 0; s < sources.size(); ++s) {
                analyses[s].add(sample_of(frame, channels, sources[s]));
            }
        }
        bar.show("analysing", done);
    });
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
bool convert(recording& rec, int source, double gain, const speed_map& speed, uint32_t rate,
             wav_writer& out, progress& bar) {
    // The band filter has left nothing above 6.1 kHz: from 32 kHz up that lies so far below the
    // input's Nyquist frequency that linear interpolation's images stay 30 dB down, and it is
    // several times faster than the sinc converters. Lower rates get the sinc converter.
    const int in_rate = rec.info.samplerate;
    int error = 0;
    SRC_STATE* src =
        src_new(in_rate >= linear_from_rate ? SRC_LINEAR : SRC_SINC_FASTEST, 1, &error);
    if (src == nullptr) {
        return false;
    }
    band_filter band = make_tone_band(in_rate, speed.typical());
    std::vector<float> block;
    std::vector<float> in(block_frames);
    std::vector<float> resampled(output_frames);
    std::vector<uint8_t> bytes(resampled.size());
    double time = 0;
    bool end = false;
    const int channels = rec.info.channels;
    while (!end) {
        const size_t got = read_frames(rec, block, block_frames);
        end = got < block_frames;
        for (size_t f = 0; f < got; ++f) {
            in[f] = static_cast<float>(
                gain * band.run(sample_of(block.data() + f * channels, channels, source)));
        }
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = static_cast<long>(got);
        d.src_ratio = rate / static_cast<double>(in_rate) * speed.at(time);
        d.end_of_input = end ? 1 : 0;
        do {
            d.data_out = resampled.data();
            d.output_frames = static_cast<long>(resampled.size());
            if (src_process(src, &d) != 0) {
                src_delete(src);
                return false;
            }
            for (long i = 0; i < d.output_frames_gen; ++i) {
                bytes[i] = pcm8(resampled[i]);
            }
            write_wav_data(out, bytes.data(), static_cast<size_t>(d.output_frames_gen));
            d.data_in += d.input_frames_used;
            d.input_frames -= d.input_frames_used;
        } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
        time += static_cast<double>(got) / in_rate;
        bar.show("writing", time);
    }
    bar.clear();
    src_delete(src);
    return true;
}

}  // namespace

filter_result filter_only(recording& rec, const filter_request& req, wav_writer& out,
                          const std::function<bool()>& open_out, progress& bar) {
    filter_result result;
    std::vector<tone_analysis> analyses(req.sources.size(), tone_analysis(rec.info.samplerate));
    const size_t best = analyse(rec, req.sources, analyses, bar);
    const tone_analysis& chosen = analyses[best];
    result.source = req.sources[best];
    const double level = chosen.level_below(0.999);
    if (level < silent) {
        result.problem = filter_problem::silent;
        return result;
    }
    const bool measured = !req.no_speed && req.speed == 0 && !chosen.tones.empty();
    result.no_steady_tone = !req.no_speed && req.speed == 0 && chosen.tones.empty();
    result.origin = measured        ? speed_origin::measured
                    : req.speed > 0 ? speed_origin::given
                                    : speed_origin::uncorrected;
    result.speed = measured        ? measure_speed(chosen.tones)
                   : req.speed > 0 ? constant_speed(req.speed)
                                   : constant_speed(1);
    const double gain = headroom / level;
    result.gain_db = 20 * std::log10(gain);
    if (!rewind(rec)) {
        result.problem = filter_problem::not_seekable;
        return result;
    }
    if (!open_out()) {
        result.problem = filter_problem::cannot_write;
        return result;
    }
    if (!convert(rec, result.source, gain, result.speed, req.rate, out, bar)) {
        discard_output(out.out);
        result.problem = filter_problem::resampler;
        return result;
    }
    return result;
}
