#include "regenerator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "pcm_quantiser.h"
#include "tape_signal.h"

namespace {

constexpr double amplitude = 0.9;  // of full scale
constexpr size_t block = 1 << 15;

}  // namespace

regenerator::regenerator(double in_rate, uint32_t out_rate,
                         std::function<void(const uint8_t*, size_t)> s)
    : input_rate(in_rate), rate(out_rate), sink(std::move(s)) {
    buffer.reserve(block);
}

void regenerator::put(double x) {
    buffer.push_back(pcm8(x));
    ++frames;
    if (buffer.size() == block) {
        flush();
    }
}

void regenerator::flush() {
    if (!buffer.empty() && sink) {
        sink(buffer.data(), buffer.size());
    }
    buffer.clear();
}

void regenerator::sine(bool mark, double seconds) {
    const double step = (mark ? tape_signal::mark_hz : tape_signal::space_hz) / rate;
    time += seconds;
    // The time asked for so far decides the count, so that rounding never adds up.
    const auto end = static_cast<uint64_t>(std::llround(time * rate));
    const uint64_t count = end > frames ? end - frames : 0;
    if (sink) {
        // A rotating phasor: one sine and cosine per stretch, not per sample.
        const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * step);
        std::complex<double> at = std::polar(amplitude, 2 * std::numbers::pi * phase);
        for (uint64_t left = count; left > 0;) {
            // Straight into the buffer, a stretch at a time up to where it is handed on.
            const size_t held = buffer.size();
            const auto take = static_cast<size_t>(std::min<uint64_t>(left, block - held));
            buffer.resize(held + take);
            uint8_t* to = buffer.data() + held;
            for (size_t i = 0; i < take; ++i) {
                to[i] = pcm8(at.imag());
                at = {at.real() * turn.real() - at.imag() * turn.imag(),
                      at.real() * turn.imag() + at.imag() * turn.real()};
            }
            frames += take;
            left -= take;
            if (buffer.size() == block) {
                flush();
            }
        }
    } else {
        frames += count;
    }
    phase += step * static_cast<double>(count);
    phase -= std::floor(phase);
}

void regenerator::tone(double tape_seconds) {
    sine(true, std::max(0.0, tape_seconds));
}

void regenerator::bits(const std::vector<uint8_t>& bits, double baud) {
    for (const uint8_t b : bits) {
        sine(b != 0, 1.0 / baud);
    }
}

void regenerator::other(size_t count) {
    time += static_cast<double>(count) / input_rate;
    const auto end = static_cast<uint64_t>(std::llround(time * rate));
    if (!sink) {
        frames = std::max(frames, end);
        return;
    }
    while (frames < end) {
        put(0);
    }
}
