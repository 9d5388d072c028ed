/*
 * Turns bytes into PCM samples. make_synth sets up the oscillator and the chain of stages,
 * synth_record splits bytes into tones, and synth_tone makes each tone in blocks that pass through
 * the stages and the quantiser into `audio`. The tape position carries over from one call to the
 * next, so rounding to whole samples does not add up. With `drain` set, drain_synth must be called
 * once more at the end for the remaining samples.
 */
#include "fsk_synth.h"

#include <numbers>

#include "added_signals.h"
#include "pcm_quantiser.h"

namespace {

double wobbled(const synth_options::wobble& w, double t) {
    const double turn = 2.0 * std::numbers::pi;
    return w.depth == 0.0 ? 1.0 : 1.0 + w.depth * std::sin(turn * w.hz * t + turn * w.phase);
}

constexpr size_t block = tone_oscillator::block;

}  // namespace

fsk_synth make_synth(const synth_options& opt, uint64_t frames) {
    fsk_synth s;
    s.opt = opt;
    s.audio.sample_rate = opt.sample_rate;
    s.audio.bits = opt.bits;
    s.tones.mark_hz = opt.mark_hz;
    s.tones.space_hz = opt.space_hz;
    s.tones.rate = opt.sample_rate;
    s.tones.mode = opt.tones;
    s.tones.square = opt.square;
    s.tones.amplitude = opt.amplitude;
    const double rate = opt.sample_rate;
    // Stages run in the order they are pushed: clipping acts on the bare tone, so noise, clicks
    // and hum added later are not clipped.
    auto& st = s.stages;
    if (std::isfinite(opt.clip)) {
        st.push_back(std::make_unique<clip_stage>(opt.clip));
    }
    if (opt.lowpass_hz > 0) {
        st.push_back(
            std::make_unique<filter_stage>(make_lowpass(rate, opt.lowpass_hz, opt.lowpass_order)));
    }
    if (opt.allpass.hz > 0) {
        st.push_back(
            std::make_unique<filter_stage>(make_allpass(rate, opt.allpass.hz, opt.allpass.q)));
    }
    if (opt.fade.depth_db > 0) {
        st.push_back(std::make_unique<fade_stage>(opt.fade.depth_db, opt.fade.hz, rate));
    }
    if (!opt.dropouts.empty()) {
        st.push_back(std::make_unique<dropout_stage>(opt.dropouts, rate));
    }
    // A sine of peak A has the power A^2/2; a square wave A^2.
    const double power =
        opt.square ? opt.amplitude * opt.amplitude : opt.amplitude * opt.amplitude / 2.0;
    if (!std::isinf(opt.snr_db)) {
        // For a sine of amplitude 0.9 the power is 0.405; at 20 dB the noise power is 0.00405 and
        // sigma about 0.064.
        const double sigma = std::sqrt(power / std::pow(10.0, opt.snr_db / 10.0));
        st.push_back(std::make_unique<noise_stage>(sigma, opt.seed));
    }
    if (opt.clicks.count > 0) {
        st.push_back(
            std::make_unique<click_stage>(opt.clicks.count, opt.clicks.level, frames, opt.seed));
    }
    if (opt.hum > 0) {
        st.push_back(std::make_unique<hum_stage>(opt.hum, opt.hum_hz, rate));
    }
    if (opt.highpass_hz > 0) {
        st.push_back(std::make_unique<filter_stage>(make_highpass(rate, opt.highpass_hz)));
    }
    // Comes after the high-pass, which would remove a constant offset.
    if (opt.dc_offset != 0) {
        st.push_back(std::make_unique<offset_stage>(opt.dc_offset));
    }
    return s;
}

void synth_tone(fsk_synth& s, bool mark, double seconds) {
    const synth_options& o = s.opt;
    const bool steady = o.speed_drift == 0 && o.wow.depth == 0 && o.flutter.depth == 0;
    double speeds[block];
    double x[block];
    // The end is a running total and may fall between samples: two tones of 73.5 samples come out
    // as 74 and then 73.
    s.tape_end += seconds * o.sample_rate;
    while (s.tape_time < s.tape_end) {
        // Each sample plays `speed` samples' worth of tape.
        size_t n = 0;
        if (steady && o.speed == 1.0) {
            // Whole samples of tape: as many as there are whole numbers below the end.
            const double left = std::ceil(s.tape_end) - s.tape_time;
            n = left < static_cast<double>(block) ? static_cast<size_t>(left) : block;
            s.tape_time += static_cast<double>(n);
        } else if (steady) {
            // At speed 1.25, 100 samples of tape are used up in 80 output samples.
            for (; n < block && s.tape_time < s.tape_end; ++n) {
                s.tape_time += o.speed;
            }
        } else {
            for (; n < block && s.tape_time < s.tape_end; ++n) {
                const double t = static_cast<double>(s.frames + n) / o.sample_rate;
                // Drift follows the position on the tape, wow and flutter the time in the output.
                speeds[n] = (o.speed + o.speed_drift * s.tape_time / o.sample_rate) *
                            wobbled(o.wow, t) * wobbled(o.flutter, t);
                s.tape_time += speeds[n];
            }
        }
        // Counting takes the same steps along the tape as a real run, so both give the same number
        // of frames.
        if (s.count_only) {
            s.frames += n;
            continue;
        }
        if (steady) {
            s.tones.steady(mark, o.speed, n, x);
        } else {
            s.tones.varying(mark, speeds, n, x);
        }
        for (const auto& stage : s.stages) {
            // `frames` is still the index of this block's first sample here; it may advance only
            // after the stages have run.
            stage->run(x, n, s.frames);
        }
        std::vector<uint8_t>& data = s.audio.data;
        const size_t at = data.size();
        data.resize(at + n * (o.bits / 8));
        quantise(x, n, o.bits, data.data() + at);
        s.frames += n;
        // Checked once per block, so a piece can be somewhat larger than drain_size.
        if (s.drain && data.size() >= fsk_synth::drain_size) {
            drain_synth(s);
        }
    }
}

// `baud` must not be 0. The byte 0x41 becomes space, mark, five spaces, mark, space, and the
// closing mark.
void synth_record(fsk_synth& s, const uint8_t* bytes, size_t count, uint32_t baud) {
    const double bit = 1.0 / baud;
    for (size_t i = 0; i < count; ++i) {
        synth_tone(s, false, bit);
        for (int b = 0; b < 8; ++b) {
            synth_tone(s, (bytes[i] >> b) & 1, bit);
        }
        synth_tone(s, true, bit);
    }
}

// Without a `drain` this does nothing and the samples stay in `audio`.
void drain_synth(fsk_synth& s) {
    if (s.drain && !s.audio.data.empty()) {
        s.drain(s.audio.data.data(), s.audio.data.size());
        s.audio.data.clear();
    }
}
