// The report page: one self-contained HTML file (inline SVG, no script, no external file) that
// shows the whole tape at a glance: its records coloured by checksum, the level, the speed,
// a table of records and a close view of the weakest bits of every bad record. The numbers it
// draws are also embedded as JSON, for tools and tests.
#pragma once

#include <string>
#include <vector>

#include "speed_curve.h"
#include "tape_events.h"

struct report_input {
    std::string file;
    std::string format;
    std::string channel;
    double rate = 44100;  // of the recording
    double seconds = 0;   // its length
    speed_summary speed;
    bool speed_measured = false;
    double snr_db = 0;  // NaN when unknown
    const std::vector<record_summary>* records = nullptr;
    const std::vector<tape_segment>* segments = nullptr;
    const std::vector<fsk_stretch>* stretches = nullptr;  // tones without a record
    std::vector<uint16_t> record_gaps, stretch_gaps;      // as in the image, ms
    const std::vector<float>* envelope = nullptr;         // largest level per envelope_seconds
    double envelope_seconds = 0.01;
    const std::vector<speed_reading>* speed_curve = nullptr;
    std::vector<double> record_snr_db;  // per record
    bool every_close_view = false;      // not only the bad records'
};

std::string render_report(const report_input& in);
