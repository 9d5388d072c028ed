#include "regenerator.h"

#include <algorithm>
#include <cmath>

#include "cell_math.h"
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
    buffer.resize(handed_on + tone_oscillator::block);
}

void regenerator::put(const double* x, size_t count) {
    while (count > 0) {
        const size_t take = std::min(count, tone_oscillator::block);
        quantise(x, take, 8, room());
        took(take);
        x += take;
        count -= take;
    }
}

// Room for a block at the buffer's end: it holds a block more than it hands on at once.
uint8_t* regenerator::room() {
    return buffer.data() + held;
}

void regenerator::took(size_t count) {
    held += count;
    frames += count;
    if (held >= handed_on) {
        if (sink) {
            sink(buffer.data(), handed_on);
        }
        std::copy(buffer.begin() + handed_on, buffer.begin() + held, buffer.begin());
        held -= handed_on;
    }
}

void regenerator::flush() {
    if (held > 0 && sink) {
        sink(buffer.data(), held);
    }
    held = 0;
}

void regenerator::sine(bool mark, double seconds) {
    time += seconds;
    // The time asked for so far decides the count, so that rounding never adds up.
    const uint64_t end = sample_at(time * rate);  // as llround, inline: a call per bit
    uint64_t left = end > frames ? end - frames : 0;
    if (!sink) {
        tones.skip(mark, 1.0, left);
        frames += left;
        return;
    }
    // A block of the oscillator's at a time, as skip() counts them, straight into the buffer.
    while (left > 0) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, tone_oscillator::block));
        tones.steady_pcm8(mark, 1.0, n, room());
        took(n);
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
    const uint64_t end = sample_at(time * rate);
    if (!sink) {
        frames = std::max(frames, end);
        return;
    }
    const double silence[tone_oscillator::block] = {};
    while (frames < end) {
        put(silence, static_cast<size_t>(std::min<uint64_t>(end - frames, tone_oscillator::block)));
    }
}
