// What a framer hands on, in the order of the tape, to whoever observes it (the regenerator,
// the log the report is drawn from).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fsk_stretch.h"

// A close view of a record around its weakest bit: the signal as the demodulator saw it, the
// cells it cut and what it decided in each.
struct close_view {
    uint64_t first = 0;           // sample number of samples[0]
    std::vector<float> samples;   // band-filtered
    std::vector<uint64_t> cells;  // cell starts within the view
    std::vector<uint8_t> bits;    // the bit decided in each of those cells
    std::vector<float> margins;   // and by how much, 0 to 1
    uint64_t weakest = 0;         // start of the weakest cell
};

struct record_summary {
    double start = 0;  // seconds into the recording
    double end = 0;
    double gap = 0;   // tape seconds of tone before it
    double baud = 0;  // on the tape
    std::vector<uint8_t> bytes;
    bool checksum_ok = false;
    double weakest = 1;  // the smallest decision margin of its bits, 0 to 1
    double signal = 0;   // tone and noise energy over its cells, for the SNR
    double noise = 0;
    // How the record was decided, where more than one reading of it was weighed (empty when
    // the first reading stood alone): "decided by energy, quick timing loop; ...".
    std::string decision;
    close_view view;
};

// What the recording holds where, for the report.
struct tape_segment {
    enum class kind { tone, record, other } what;
    uint64_t start, end;  // samples
};

struct tape_events {
    virtual ~tape_events() = default;
    // Mark tone lasting `tape_seconds` of tape time.
    virtual void tone(double tape_seconds) = 0;
    // A record's bits (1 mark, 0 space), start and stop bits included, at `baud` on the tape.
    virtual void bits(const std::vector<uint8_t>& bits, double baud) = 0;
    // A stretch of `count` samples of the recording that is not the tape's signal.
    virtual void other(size_t count) = 0;
    // A record that held bytes, once it has ended (after its bits).
    virtual void record(const record_summary&) {}
    // A stretch of the recording, not empty, and what it held; one stretch may come in pieces.
    virtual void segment(const tape_segment&) {}
    // The tones of a stretch that holds tape signal but no record, in place of `other` for its
    // samples: an observer that does not keep the tones takes it as that much other signal.
    virtual void stretch(const fsk_stretch& s) { other(static_cast<size_t>(s.end - s.start)); }
    // The samples the next `tone` or `other` stands for, from `start` to `end`, where they are
    // known (the raw recorder tells them as it hands its tones and other signal on).
    virtual void span(uint64_t /*start*/, uint64_t /*end*/) {}
};

// Hands every event on to each of several observers, in their order.
struct tape_event_fanout : tape_events {
    std::vector<tape_events*> observers;

    void tone(double tape_seconds) override {
        for (tape_events* o : observers) {
            o->tone(tape_seconds);
        }
    }
    void bits(const std::vector<uint8_t>& bits, double baud) override {
        for (tape_events* o : observers) {
            o->bits(bits, baud);
        }
    }
    void other(size_t count) override {
        for (tape_events* o : observers) {
            o->other(count);
        }
    }
    void record(const record_summary& r) override {
        for (tape_events* o : observers) {
            o->record(r);
        }
    }
    void segment(const tape_segment& s) override {
        for (tape_events* o : observers) {
            o->segment(s);
        }
    }
    void stretch(const fsk_stretch& s) override {
        for (tape_events* o : observers) {
            o->stretch(s);
        }
    }
    void span(uint64_t start, uint64_t end) override {
        for (tape_events* o : observers) {
            o->span(start, end);
        }
    }
};
