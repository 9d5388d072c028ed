// A record's bit clock: where its next cell starts and how long it is. Locked to the record's
// sync field, then held by a timing loop on the changes of tone (by their energy, or far closer
// by their phase), helped by the speed tracker's speed and the tones' drift.
#pragma once

#include <algorithm>
#include <limits>

#include "cell_math.h"
#include "sync_search.h"
#include "tone_plan.h"
#include "tone_view.h"

// The timing loop's gains: how much of a measured change of tone's offset moves the clock, and
// how much of it goes into the period.
struct clock_gains {
    double timing = 0.1;
    double period = 0.003;
};

struct bit_clock {
    bit_clock() = default;
    explicit bit_clock(const clock_gains& g) : gains(g) {}

    // Starts on a sync field; returns the record's baud on the tape (a field near 600 baud is
    // taken as 600 baud exactly). The field's changes of tone place its start to the sample.
    double lock(const tone_view& d, const tone_plan& plan, const sync_field& field);
    // Takes another clock's lock, keeping this clock's own gains.
    void take_lock(const bit_clock& locked) {
        const clock_gains own = gains;
        *this = locked;
        gains = own;
        moved();
    }

    // The start of the next cell, in samples.
    double cell() const { return at; }
    // The sync field's period at the speed the view held at `position`, untrimmed. Inline, as
    // the next: each reader asks at every cell, and waits on it.
    double period_at(const tone_view& d, double position) const {
        return at_sync_speed / d.speed_at(sample_at(position));
    }
    // The next cell's length: at the speed the tracker had a little later, trimmed. (The
    // tracker's speed lags the tape's by its windows and its loop: the speed it had a little
    // later tells what the tape did at this cell, which wow shows.)
    double period(const tone_view& d) const {
        if (at == ahead_cell) {
            return ahead_period;
        }
        const double ahead = std::min(at + lead, static_cast<double>(d.count() - 1));
        return at_sync_speed / d.speed_at(sample_at(ahead)) * period_trim;
    }
    // Takes the next cell's length now where the view already holds the speed it is taken at
    // (it then never changes): the reader waits on it at the cell's start, and here it is made
    // while other work goes on.
    void take_period_ahead(const tone_view& d) {
        if (at + lead <= static_cast<double>(d.count() - 1)) {
            ahead_period = at_sync_speed / d.speed_at(sample_at(at + lead)) * period_trim;
            ahead_cell = at;
        }
    }
    // How far ahead of a cell the tracker's speed is taken for its length, in samples.
    double lead_samples() const { return lead; }
    // The sync field's period, as it was locked.
    double field_period() const { return sync_period; }

    // The cell (of `period`) begins with a change of tone, found by the tones' energies;
    // `trim_period`: its offset also trims the period (not where the phase's drift gives it).
    void change_by_energy(const tone_view& d, double period, bool to_mark, bool trim_period);
    // The change of tone lay `offset` samples late by its phase (`measured`: there was one).
    void change_by_phase(double offset, bool measured, double period);
    // The tones run faster than the mixers by `drift`: the clock with them, from one crystal.
    void follow_drift(double drift);
    // On to the next cell.
    void next(double period) {
        at += period;
        ahead_cell = std::numeric_limits<double>::quiet_NaN();
    }

  private:
    // Moves the start closer to the sync field's changes of tone.
    void align(const tone_view& d);

    double trimmed(double trim, double offset, double period) const;

    // Every change of the start or the trim forgets the length taken ahead.
    void moved() { ahead_cell = std::numeric_limits<double>::quiet_NaN(); }

    clock_gains gains;
    // The next cell's length, taken ahead for the cell starting at `ahead_cell` (NaN: none).
    double ahead_cell = std::numeric_limits<double>::quiet_NaN();
    double ahead_period = 0;
    double lead = 0;  // how far ahead the tracker's speed is taken, in samples
    double at = 0;    // start of the next cell, in samples
    double sync_period = 0;
    double sync_speed = 1;
    double at_sync_speed = 0;  // sync_period * sync_speed: every period divides it by a speed
    double period_trim = 1;
    // What the changes of tone have said of a record's own baud (not one taken as 600 baud).
    double clock_trim = 1;
    bool own_clock = false;
};

// Where a change from one tone to the other (`to_mark`) lies near `u`, as an offset from `u`:
// the point that best splits half a cell of each, by a parabola through three trial points.
double change_offset(const tone_view& d, double u, double period, bool to_mark);
