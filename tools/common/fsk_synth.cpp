#include "fsk_synth.h"

#include <algorithm>
#include <numbers>

namespace {

// Standard normal deviate by Box-Muller, from the generator alone, so that a seed gives the same
// noise with any standard library.
double gaussian(std::mt19937& rng) {
    const double u1 = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double wobbled(const synth_options::wobble& w, double t) {
    return w.depth == 0.0 ? 1.0 : 1.0 + w.depth * std::sin(2.0 * std::numbers::pi * w.hz * t);
}

void put_sample(pcm_audio& audio, double x) {
    x = std::clamp(x, -1.0, 1.0);
    if (audio.bits == 8) {
        audio.data.push_back(static_cast<uint8_t>(std::lround(127.5 + x * 127.5)));
    } else {
        const auto v = static_cast<int16_t>(std::lround(x * 32767.0));
        audio.data.push_back(static_cast<uint8_t>(v & 0xFF));
        audio.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
}

}  // namespace

fsk_synth make_synth(const synth_options& opt) {
    fsk_synth s;
    s.opt = opt;
    s.audio.sample_rate = opt.sample_rate;
    s.audio.bits = opt.bits;
    s.rng.seed(opt.seed);
    s.phase = 0.25;  // start on a peak, so the first cycle is a whole one
    if (opt.lowpass_hz > 0) {
        s.lowpass = make_lowpass(opt.sample_rate, opt.lowpass_hz, opt.lowpass_order);
    }
    return s;
}

void synth_tone(fsk_synth& s, bool mark, double seconds) {
    const synth_options& o = s.opt;
    const double hz = mark ? o.mark_hz : o.space_hz;
    // A sine of peak A has the power A^2/2; a square wave A^2.
    const double power = o.square ? o.amplitude * o.amplitude : o.amplitude * o.amplitude / 2.0;
    const double sigma =
        std::isinf(o.snr_db) ? 0.0 : std::sqrt(power / std::pow(10.0, o.snr_db / 10.0));
    s.tape_end += seconds * o.sample_rate;
    while (s.tape_time < s.tape_end) {
        // Each sample plays `speed` samples' worth of tape.
        const double t = static_cast<double>(s.frames) / o.sample_rate;
        const double speed = (o.speed + o.speed_drift * s.tape_time / o.sample_rate) *
                             wobbled(o.wow, t) * wobbled(o.flutter, t);
        ++s.frames;
        if (s.count_only) {
            s.tape_time += speed;
            continue;
        }
        const double wave = std::sin(2.0 * std::numbers::pi * s.phase);
        double x = o.square ? (wave >= 0.0 ? o.amplitude : -o.amplitude) : o.amplitude * wave;
        x = std::clamp(x, -o.clip, o.clip);
        x = s.lowpass.run(x);
        for (const synth_options::dropout& d : o.dropouts) {
            if (t >= d.start && t < d.start + d.length) {
                x *= d.gain;
            }
        }
        if (sigma > 0.0) {
            x += sigma * gaussian(s.rng);
        }
        if (o.hum > 0.0) {
            x += o.hum * std::sin(2.0 * std::numbers::pi * 50.0 * t);
        }
        put_sample(s.audio, x + o.dc_offset);
        if (s.drain && s.audio.data.size() >= fsk_synth::drain_size) {
            drain_synth(s);
        }
        s.phase += hz * speed / o.sample_rate;
        s.phase -= std::floor(s.phase);
        s.tape_time += speed;
    }
}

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

void drain_synth(fsk_synth& s) {
    if (s.drain && !s.audio.data.empty()) {
        s.drain(s.audio.data.data(), s.audio.data.size());
        s.audio.data.clear();
    }
}
