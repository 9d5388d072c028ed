#include "regenerator.h"

#include <algorithm>
#include <cmath>

#include "pcm_quantiser.h"
#include "tape_signal.h"

namespace {

constexpr size_t handed_on = 1 << 15;  // samples held before the sink takes them

}  // namespace

regenerator::regenerator(double in_rate, uint32_t out_rate,
                         std::function<void(const uint8_t*, size_t)> s)
    : input_rate(in_rate), rate(out_rate), sink(std::move(s)) {
    tones.mark_hz = tape_signal::mark_hz;
    tones.space_hz = tape_signal::space_hz;
    tones.rate = out_rate;
    tones.amplitude = 0.9;  // of full scale
    buffer.reserve(handed_on);
}

void regenerator::put(const double* x, size_t count) {
    while (count > 0) {
        // Straight into the buffer, a stretch at a time up to where it is handed on.
        const size_t held = buffer.size();
        const size_t take = std::min(count, handed_on - held);
        buffer.resize(held + take);
        quantise(x, take, 8, buffer.data() + held);
        frames += take;
        x += take;
        count -= take;
        if (buffer.size() == handed_on) {
            flush();
        }
    }
}

void regenerator::flush() {
    if (!buffer.empty() && sink) {
        sink(buffer.data(), buffer.size());
    }
    buffer.clear();
}

void regenerator::sine(bool mark, double seconds) {
    time += seconds;
    // The time asked for so far decides the count, so that rounding never adds up.
    const auto end = static_cast<uint64_t>(std::llround(time * rate));
    uint64_t left = end > frames ? end - frames : 0;
    if (!sink) {
        tones.skip(mark, 1.0, left);
        frames += left;
        return;
    }
    // A block of the oscillator's at a time, as skip() counts them.
    double x[tone_oscillator::block];
    while (left > 0) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, tone_oscillator::block));
        tones.steady(mark, 1.0, n, x);
        put(x, n);
        left -= n;
    }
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
    const double silence[tone_oscillator::block] = {};
    while (frames < end) {
        put(silence, static_cast<size_t>(std::min<uint64_t>(end - frames, tone_oscillator::block)));
    }
}
