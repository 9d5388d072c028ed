// Writes the tape anew from what the framer found: phase-continuous clean sines at the nominal
// tones, each record's bits at its own baud, the leaders and gaps as mark tone of their length
// on the tape. Whatever was not the tape's signal (noise, silence, a signal of another kind)
// goes out as silence of its length: the converter counts it into the next gap, as the gap was
// on the tape, instead of decoding noise into bad records.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tape_events.h"
#include "tone_oscillator.h"

struct regenerator : tape_events {
    // `sink` takes each block of 8-bit unsigned samples at `rate`.
    regenerator(double input_rate, uint32_t rate, std::function<void(const uint8_t*, size_t)> sink);

    void tone(double tape_seconds) override;
    void bits(const std::vector<uint8_t>& bits, double baud) override;
    void other(size_t count) override;
    // Hands on what is still buffered.
    void flush();

    // Where the output stands. Another regenerator resumed there and handed the events that
    // follow writes sample for sample what this one would.
    struct position {
        tone_oscillator::position tones;
        double time;
        uint64_t frames;
    };
    position where() const { return {tones.where(), time, frames}; }
    void resume(const position& p) {
        tones.resume(p.tones);
        time = p.time;
        frames = p.frames;
    }

    uint64_t frames = 0;  // written so far

  private:
    void sine(bool mark, double seconds);
    void put(const double* x, size_t count);
    uint8_t* room();
    void took(size_t count);  // the samples just made at room()

    double input_rate;
    uint32_t rate;
    std::function<void(const uint8_t*, size_t)> sink;
    std::vector<uint8_t> buffer;
    size_t held = 0;        // samples in the buffer
    tone_oscillator tones;  // one phase running on across every change of tone
    double time = 0;        // seconds of output asked for
};
