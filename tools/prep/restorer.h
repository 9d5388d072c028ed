// The restorer: the only place that wires its stages, for one source of the recording: band
// filter and demodulator (the front), the speed tracker, the framer beside the recorder of the
// tones it finds no record in, and the observers of what they find (the regenerator, the image
// writer, the log for the report). Samples go in one at a time;
// what the whole run found comes out as one `restore_result`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "band_filter.h"
#include "block_band.h"
#include "demodulator.h"
#include "fsk_framer.h"
#include "image_writer.h"
#include "progress.h"
#include "raw_recorder.h"
#include "record_teller.h"
#include "regenerator.h"
#include "source.h"
#include "speed_curve.h"
#include "speed_tracker.h"
#include "tape_log.h"
#include "tone_bands.h"
#include "tone_plan.h"

struct restore_options {
    uint32_t rate = 44100;    // of the output
    double fixed_speed = 0;   // 0: follow the speed; otherwise take this one throughout
    bool report = false;      // keep what a report shows: the level, close views of records
    std::string description;  // of the tape image
    unsigned jobs = 1;        // threads a long recording is restored on, a piece each
    // Told of each record as it is found: the record, its number from 1, the source.
    record_told on_record;
};

// Takes each block of 8-bit unsigned samples of the restored recording.
using sample_sink = std::function<void(const uint8_t*, size_t)>;

// Everything a run found, for the summary and the report.
struct restore_result {
    double seconds = 0;  // of the recording read
    std::vector<record_summary> records;
    size_t good_records = 0;
    std::vector<tape_segment> segments;
    std::vector<fsk_stretch> stretches;  // tape signal without a record
    std::vector<uint8_t> image;          // the tape image: every record and stretch
    // The gaps before each record and stretch in the image, ms.
    std::vector<uint16_t> record_gaps, stretch_gaps;
    // Tone power over noise power from 0 to half the rate, over all records (NaN if none) and
    // for each record.
    double snr_db = 0;
    std::vector<double> record_snr_db;
    double band_energy = 0;  // in the tones' band, to pick a channel by
    // The speed as followed (not when it was given), and whether it was ever measured rather
    // than assumed, and set by a steady tone (a leader or a gap).
    std::vector<speed_reading> speed_curve;
    speed_summary speed;
    bool speed_measured = false;
    double first_measured_seconds = -1;  // when it was first measured, into the recording
    bool steady_found = false;
    // The band-filtered level, the largest magnitude in every stretch of `envelope_seconds`
    // (with `report` only).
    std::vector<float> envelope;
    double envelope_seconds = 0;
};

class restore_chain {
  public:
    // `sink` null: the chain only analyses (to pick a channel) and writes nothing. `also`, if
    // given, is handed every event the chain's observers are (after the raw recorder), after
    // them.
    restore_chain(double input_rate, const restore_options& options, sample_sink sink,
                  int source = 0, tape_events* also = nullptr);
    // The stages hold references to each other.
    restore_chain(const restore_chain&) = delete;
    restore_chain& operator=(const restore_chain&) = delete;

    void push(double x) { push(&x, 1); }
    // `count` samples at once: the band filter and the demodulator run over stretches of them.
    void push(const double* x, size_t count);
    // The same from floats (a recording's samples as read).
    void push(const float* x, size_t count);
    void finish();

    // Records found so far, and how many of them are good.
    size_t records() const { return log.records.size(); }
    size_t good_records() const { return log.good; }
    restore_result result() const;
    // The energy in the tones' band so far.
    double band_energy_so_far() const { return band_energy; }

    // The band-filtered level's stretch.
    static constexpr double envelope_seconds = 0.01;

  private:
    // A block through the band filter and the demodulator.
    template <class In>
    void take(const In* x, size_t count);
    // A block's `count` samples through the demodulator, `push_samples(from, n)` pushing the
    // block's samples [from, from + n) into it, up to each hop, where the tracker and the framer
    // look at it; and the report's level of them.
    template <class Push>
    void demodulate(size_t count, Push&& push_samples);

    tone_plan plan;
    restore_options options;
    block_band band;
    demodulator demod;
    speed_tracker tracker;
    regenerator regen;
    tape_log log;
    image_writer writer;
    record_teller teller;
    tape_event_fanout events;
    raw_recorder raw;
    fsk_framer frame;
    double band_energy = 0;
    std::vector<float> envelope;
    int hop;
    int to_hop = 0;
    uint64_t envelope_step;
    uint64_t to_envelope = 0;
    float loudest = 0;
    // The band filter runs inside the demodulator's loop.
    bool fused;
    // The block being pushed, band-filtered and narrowed for the demodulator, where the band
    // filter runs on its own.
    std::vector<float> narrowed;
};

// Tone power over noise power from 0 to half the rate, from the energies measured in the
// demodulator's band (NaN when either is 0).
double snr_db(double rate, double signal, double noise);

// What the log and the image writer hold of a tape, into `r`: records, stretches, the image,
// the gaps and the SNR.
void take_findings(const tape_log& log, const image_writer& writer, double rate, restore_result& r);

// Runs the recording through one chain per source, side by side, writing nothing, to its end
// or until `enough` says so of the most good records any source has found; returns what each
// found.
std::vector<restore_result> survey_sources(recording& rec, const std::vector<int>& sources,
                                           const restore_options& options, progress& bar,
                                           const std::function<bool(size_t most_good)>& enough);

// Restores one source of the whole recording into `sink`, with what the restorer found; a
// long one in pieces on `options.jobs` threads where it can be read again (see
// restore_in_pieces).
restore_result restore_source(recording& rec, int source, const restore_options& options,
                              sample_sink sink, progress& bar);
