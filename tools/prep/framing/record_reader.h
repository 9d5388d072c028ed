// Reads one record, cell by cell from its sync field to its end, in one way: its bit clock's
// timing loop, and whether bits are decided on the tones' phase where it holds or by their
// energy alone. The framer runs several readers over the same record and keeps the reading
// whose checksum holds (see reading_choice).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bit_clock.h"
#include "bit_decider.h"
#include "byte_framer.h"
#include "cell_math.h"
#include "record_memo.h"
#include "sync_search.h"
#include "tape_events.h"
#include "tone_phase.h"
#include "tone_plan.h"
#include "tone_view.h"

// How a reader reads.
struct reading {
    const char* name;  // for the report
    // On the phase wherever it holds (else by energy); or by energy throughout.
    bool coherent;
    clock_gains gains;
    // The period follows the tones' drift wherever their phase is followed; without, only the
    // timing loop trims it (a tape whose tones keep no phase across changes).
    bool follow_drift;
    tone_phase::model tones = tone_phase::model::one_oscillator;
};

// The first reading: on the phase where it holds, with the timing loop that the phase's drift
// helps. Then two by energy alone, which need no phase at all (a sound chip's free-running or
// restarted tones): one with a timing loop a little quicker than the first's, which holds
// through what a deck's filters do to the changes of tone; one whose loop follows wow faster
// than the speed tracker can in noise.
inline constexpr reading first_reading{
    "phase where it holds, else energy", true, {0.1, 0.003}, true};
inline constexpr reading energy_reading{"energy", false, {0.2, 0.01}, false};
inline constexpr reading quick_clock_reading{"energy, quick timing loop", false, {0.4, 0.1}, false};
// On each tone's own phase, as a sound chip with a channel per tone keeps it.
inline constexpr reading own_phase_reading{
    "each tone's own phase", true, {0.1, 0.003}, true, tone_phase::model::own_oscillators};

class record_reader {
  public:
    // `memo`: shared with the record's other readers (or none: its own).
    record_reader(const tone_plan& plan, const reading& how, bool keep_views,
                  std::shared_ptr<record_memo> memo = nullptr);

    // Starts on a sync field; returns the record's baud on the tape.
    double start(const tone_view& d, const sync_field& field);
    // Where the next cell starts and how long it is about to be, in samples.
    double cell() const { return clock.cell(); }
    // Asked at every hop while the cell waits for the view to hold it: the speed at a held
    // position never changes, so it is taken once for each cell.
    double next_period(const tone_view& d) const {
        if (clock.cell() != period_cell) {
            cell_period = clock.period_at(d, clock.cell());
            period_cell = sample_at(clock.cell()) < d.count()
                              ? clock.cell()
                              : std::numeric_limits<double>::quiet_NaN();
        }
        return cell_period;
    }
    // Decides the next cell; may end the record.
    void step(const tone_view& d);
    // Ends the record at `end` (the recording's end, or a reading that ran on too long).
    void stop(uint64_t end);

    bool done() const { return finished; }
    uint64_t end() const { return end_at; }
    bool tone_follows() const { return tone_after; }
    const std::vector<uint8_t>& bits() const { return framing.bits; }
    // What the record's summary takes from this reading: its bytes and checksum, its margins,
    // its signal and noise, its close view.
    const record_summary& summary() const { return result; }
    // The mean margin of its data bits, 0 to 1.
    double sureness() const { return data_bits > 0 ? sure_sum / data_bits : 0; }
    const reading& how() const { return way; }

  private:
    bool follows_phase() const { return way.coherent || way.follow_drift; }
    void start_phase(const tone_view& d);
    tone_phase::cell phase_cell(const tone_view& d, double start, double period) const;
    void watch_weakest(const tone_view& d, uint64_t start, double margin);
    void finish(uint64_t end, bool tone_follows);
    void ask_ahead(const tone_view& d, double period) const;

    tone_plan plan;
    reading way;
    bool keep_views;
    bit_clock clock;
    bit_decider decider;
    byte_framer framing;
    tone_phase phase;
    // Reading a cell ahead changes nothing but this memo.
    std::shared_ptr<record_memo> memo;
    // The next cell's period, for the cell starting at `period_cell` (NaN: none yet).
    mutable double period_cell = std::numeric_limits<double>::quiet_NaN();
    mutable double cell_period = 0;
    // The next cell by phase as a coherent decision read it, over [ahead_start, ahead_end).
    static constexpr uint64_t none = std::numeric_limits<uint64_t>::max();
    uint64_t ahead_start = none, ahead_end = none;
    tone_phase::cell ahead_cell{};
    int weak = 0;  // cells with no tone in a row
    uint8_t last_bit = 1;
    uint64_t weak_start = 0;
    bool finished = false;
    bool tone_after = false;
    uint64_t end_at = 0;
    record_summary result;
    double sure_sum = 0;
    double data_bits = 0;
    // The cells of the record so far, kept only while a close view may still want them.
    std::vector<uint64_t> cell_starts;
    std::vector<uint8_t> cell_bits;
    std::vector<float> cell_margins;
};
