// The phase of a record's tone, followed from cell to cell so that bits can be decided
// coherently: a tape written phase-continuous (one oscillator switched between the two
// frequencies) carries its phase across every change of tone, so the phase of either tone at a
// cell's start follows from the cells before it. Projected on that phase, the correlation of the
// right tone adds up where noise does not; and since each bit turns the phase its own way, the
// next cell tells a weak bit too. In white noise this gains more than 2 dB over decisions by the
// tones' energy alone.
//
// Phases are taken against the demodulator's mixers; `turn` is the angle by which the space
// mixer has turned against the mark mixer at a cell's edge (2 pi times the tones' difference
// times the tape time). A tape that is not phase-continuous (a tone that restarts at each change,
// flutter faster than the phase can follow) keeps its phase worse than its noise explains, and
// the caller goes on by energy.
#pragma once

#include <limits>
#include <vector>

#include "tone_view.h"
#include "turn_memo.h"

struct tone_phase {
    // How the tape's tones keep their phase: one oscillator switched between the frequencies
    // (the computer's own), or an oscillator for each tone, both running all the time, the
    // output the current tone's (a sound chip with a channel per tone): then each tone's phase
    // follows from its own last cells, whatever lay between.
    enum class model { one_oscillator, own_oscillators };
    tone_phase() = default;
    explicit tone_phase(model m) : kind(m) {}

    // A cell's correlations with both tones, and the mixers' turn at its start and end.
    struct cell {
        cplx mark_z, space_z, turn_start, turn_end;
        double seconds;  // its length in tape time
        double noise;    // what the noise gives a correlation: the weaker tone's |z|^2
    };
    // The cell over samples [a, b) as the demodulator holds it, from its correlations there.
    static cell cell_of(const tone_view& d, uint64_t a, uint64_t b, const tone_energy& e);
    static cell cell_of(const tone_view& d, uint64_t a, uint64_t b) {
        return cell_of(d, a, b, d.energy(a, b));
    }
    // The same, its turns from (and into) a reader's memo of them.
    static cell cell_of(const tone_view& d, uint64_t a, uint64_t b, const tone_energy& e,
                        turn_memo& turns);
    // Starts a record from the mark tone before it, correlated over its last stretch, and its
    // sync field's cells (alternating tones, space first): they show what the recorder's
    // filters add to one tone against the other, which holds for the whole tape.
    void start(cplx leader, const std::vector<cell>& sync);

    // The two tones' correlations over a cell, turned to the phase each would have there: a
    // right prediction leaves the tone all real, and noise in either part.
    struct projected {
        cplx mark, space;
    };

    // How much more the cell looks like mark than space, each tone against its own strength,
    // coherently as far as the phase is known: each tone's correlation turned to its predicted
    // phase, plus how sure that prediction is, taken as a length. With the next cell
    // (`next_mark`: known to be a mark), the better of its readings after each is added: a weak
    // cell read wrong leaves the next one's phase predicted wrong, and the pair shows it.
    double margin(const cell& now, const cell* next, bool next_mark, double mark_level,
                  double space_level) const;

    // Takes the bit decided (or known) for a cell; `change` says the tone changed at its start.
    // Returns how far, in tape seconds, the change lay after the cell's start by its phase
    // (0 without a change).
    double update(bool mark, const cell& c, bool change);

    // How well the cells have kept their predicted phase lately: the mean cosine of the error,
    // 1 for a perfect prediction. A phase error costs a coherent decision that share of the
    // signal.
    double coherence = 0;
    // The coherence that the noise alone would leave.
    double expected = 0;
    // Whether the phase holds about as well as the noise allows: then coherent decisions do
    // better than decisions by energy.
    bool holds() const {
        return coherence > expected - coherence_slack && coherence > least_coherence;
    }
    static constexpr double coherence_slack = 0.04;
    static constexpr double least_coherence = 0.7;
    // Whether the phase is followed well enough for its drift to be the tape's, even where the
    // decisions go by energy (wow the tracker could not follow in noise): far better than a
    // tone restarting at each change, which leaves a coherence near 0.
    bool drift_holds() const { return coherence > drift_coherence; }
    static constexpr double drift_coherence = 0.5;
    // How much faster than the mixers the tones run, as a share: what the speed tracker missed.
    double drift = 0;

  private:
    // What the drift turns each tone's phase by over half a cell.
    struct spins {
        cplx mark, space;
    };
    spins spin(const cell& c) const;
    // The last two spins made, for the drift and the cell length each was made for: a decision
    // asks for a cell's and the next one's, and the update after it for the cell's again at the
    // same drift; each is two sines and cosines (NaN: none yet).
    struct spun {
        double drift = std::numeric_limits<double>::quiet_NaN();
        double seconds = std::numeric_limits<double>::quiet_NaN();
        spins s{};
    };
    mutable spun spun_memo[2];
    mutable int spun_next = 0;
    // What a prediction is made from: the phases at the last cell's end.
    struct references {
        cplx mark{0, 0};   // the mark phase, weighted by the signal
        cplx space{0, 0};  // own oscillators: the space tone's, against its mixer
        // Their phases alone, as every prediction takes them: kept with them, since a decision
        // predicts several times from each.
        cplx mark_unit{1, 0}, space_unit{1, 0};
    };
    double leaning() const;
    projected project(const references& r, const cell& c, const spins& s) const;
    cplx predicted(const references& r, bool mark, const cell& c, const spins& s) const;
    // The references carried over a cell of the tone decided: a decision tries both, the
    // update keeps one.
    references carried(bool mark, const cell& c, const spins& s) const;
    model kind = model::one_oscillator;
    references held;
    static void take_units(references& r);
    cplx offset{1, 0};   // what the recorder's filters add to the space tone against the mark
    cplx offsets{0, 0};  // the records' measures of it, weighted by their strength
    int cells = 0;       // cells seen in this record
};
