/*
 * Runs a recording's samples through a chain of stages and gathers what they find. Each block is
 * band-filtered and demodulated in stretches that end at hop boundaries, where the tracker may
 * change the mixing speed before the recorder and the framer read the demodulator; what they find
 * goes out through one fan-out of observers. `finish` must follow the last push, since samples
 * after the last full hop are looked at only there, and `result` then collects the findings. A
 * survey drives several chains side by side, a restoration one chain or pieces on threads.
 */
#include "restorer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "fused_block.h"
#include "restore_pieces.h"
#include "source_samples.h"
#include "tape_signal.h"

restore_chain::restore_chain(double input_rate, const restore_options& o, sample_sink sink,
                             int source, tape_events* also)
    : plan{input_rate},
      options(o),
      band(make_demodulator_band(input_rate)),
      demod(input_rate),
      tracker(plan),
      regen(input_rate, o.rate, std::move(sink)),
      writer(input_rate, o.description),
      teller(options.on_record, source),
      raw(plan, events),
      frame(plan, raw, o.report),
      hop(plan.hop()),
      envelope_step(static_cast<uint64_t>(plan.samples(envelope_seconds))),
      fused(band.waves() && demodulator::fuses()) {
    // `also` goes last, so it hears of an event after the chain's own observers have.
    events.observers = {&regen, &log, &writer, &teller};
    if (also != nullptr) {
        events.observers.push_back(also);
    }
    // Set before the first sample; `demodulate` then leaves the tracker out, so its curve stays
    // empty.
    if (o.fixed_speed > 0) {
        demod.set_speed(o.fixed_speed);
    }
}

void restore_chain::push(const double* x, size_t count) {
    take(x, count);
}

void restore_chain::push(const float* x, size_t count) {
    take(x, count);
}

template <class In>
void restore_chain::take(const In* x, size_t count) {
    if (!fused) {
        narrowed.resize(count);
        band_energy += band.run(x, narrowed.data(), count);
        demodulate(count, [&](size_t from, size_t n) { demod.push(narrowed.data() + from, n); });
        return;
    }
    // `block.push` needs no offset, because `demodulate` hands out stretches in order and without
    // gaps. The band energy is taken from `finish`, after the last of them.
    fused_block<In> block(band, demod, x, count);
    demodulate(count, [&](size_t, size_t n) { block.push(n); });
    band_energy += block.finish();
}

template <class Push>
void restore_chain::demodulate(size_t count, Push&& push_samples) {
    // The demodulator up to each hop, where the tracker and the framer look at it.
    for (size_t i = 0; i < count;) {
        // `to_hop` carries over between blocks, so block sizes don't move the hops: with a hop of
        // 100 and `to_hop` at 30, 250 samples go in as 70, 100 and 80, and the next block starts
        // at 80.
        const size_t take = std::min(count - i, static_cast<size_t>(hop - to_hop));
        push_samples(i, take);
        if (options.report) {
            for (uint64_t at = demod.count() - take; at < demod.count(); ++at) {
                // The narrowed sample's size is the filtered one's, narrowed.
                loudest = std::max(loudest, std::fabs(demod.sample(at)));
                if (++to_envelope == envelope_step) {
                    envelope.push_back(loudest);
                    to_envelope = 0;
                    loudest = 0;
                }
            }
        }
        i += take;
        to_hop += static_cast<int>(take);
        if (to_hop < hop) {
            break;
        }
        to_hop = 0;
        if (options.fixed_speed == 0) {
            const speed_estimate estimate = tracker.update(demod);
            // A new speed applies from the next stretch on, since this one is already mixed.
            if (estimate.speed != demod.mixing_speed()) {
                demod.set_speed(estimate.speed);
            }
        }
        raw.advance(demod);
        frame.advance(demod, false);
    }
}

void restore_chain::finish() {
    // The recorder sees the tail before the framer does, as at each hop, and is closed only after
    // the framer's last pass, which may still report to it. The regenerator is flushed last, once
    // these stages have no more events for it.
    raw.advance(demod);
    frame.advance(demod, true);
    raw.finish();
    regen.flush();
}

double snr_db(double rate, double signal, double noise) {
    if (signal <= 0 || noise <= 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The noise was measured inside the band: spread it over the whole of half the rate.
    const double share = (std::min(tape_signal::demodulator_band_high, rate / 2) -
                          tape_signal::demodulator_band_low) /
                         (rate / 2);
    // A band covering half of that range has a share of 0.5, which doubles the noise: an energy
    // ratio of 100 then gives 10 log10(50), about 17 dB.
    return 10 * std::log10(signal / (noise / share));
}

void take_findings(const tape_log& log, const image_writer& writer, double rate,
                   restore_result& r) {
    r.records = log.records;
    r.good_records = log.good;
    r.segments = log.segments;
    r.stretches = log.stretches;
    r.image = writer.image();
    r.record_gaps = writer.record_gaps;
    r.stretch_gaps = writer.stretch_gaps;
    double signal = 0, noise = 0;
    for (const record_summary& rs : log.records) {
        signal += rs.signal;
        noise += rs.noise;
        r.record_snr_db.push_back(snr_db(rate, rs.signal, rs.noise));
    }
    // Taken from the summed energies, not as a mean of the decibels; with no records both sums are
    // 0 and this is NaN.
    r.snr_db = snr_db(rate, signal, noise);
}

restore_result restore_chain::result() const {
    restore_result r;
    r.seconds = static_cast<double>(demod.count()) / plan.rate;
    take_findings(log, writer, plan.rate, r);
    r.band_energy = band_energy;
    r.speed_curve = tracker.curve;
    r.speed = tracker.summarise();
    r.speed_measured = tracker.measured();
    r.first_measured_seconds = tracker.first_measured;
    r.steady_found = tracker.steady_found;
    r.envelope = envelope;
    r.envelope_seconds = envelope_seconds;
    return r;
}

namespace {

// Feeds the recording through every chain, each its own source.
void run_chains(recording& rec, const std::vector<int>& sources,
                std::vector<std::unique_ptr<restore_chain>>& chains, progress& bar,
                const char* what, const std::function<bool()>& enough) {
    const int channels = rec.info.channels;
    std::vector<double> samples;
    read_blocks(
        rec,
        [&](const float* frames, size_t count, double done) {
            // `chains[s]` belongs to `sources[s]`: both lists must have the same length and order.
            for (size_t s = 0; s < sources.size(); ++s) {
                take_source(frames, count, channels, sources[s], samples,
                            [&](const auto* x, size_t n) { chains[s]->push(x, n); });
            }
            bar.show(what, done);
        },
        enough);
    for (const auto& chain : chains) {
        chain->finish();
    }
    bar.clear();
}

}  // namespace

std::vector<restore_result> survey_sources(recording& rec, const std::vector<int>& sources,
                                           const restore_options& options, progress& bar,
                                           const std::function<bool(size_t most_good)>& enough) {
    std::vector<std::unique_ptr<restore_chain>> chains;
    for (size_t s = 0; s < sources.size(); ++s) {
        chains.push_back(
            std::make_unique<restore_chain>(rec.info.samplerate, options, nullptr, sources[s]));
    }
    // The best source alone decides: with 3, 7 and 0 good records `enough` is asked about 7, and a
    // yes stops the reading for all chains.
    run_chains(rec, sources, chains, bar, "choosing", [&] {
        size_t most = 0;
        for (const auto& c : chains) {
            most = std::max(most, c->good_records());
        }
        return enough(most);
    });
    std::vector<restore_result> results;
    for (const auto& c : chains) {
        results.push_back(c->result());
    }
    return results;
}

restore_result restore_source(recording& rec, int source, const restore_options& options,
                              sample_sink sink, progress& bar) {
    if (options.jobs > 1 && rec.info.seekable) {
        // `sink` is not moved here, because an empty result falls through to the single chain
        // below, which still needs it.
        std::optional<restore_result> r = restore_in_pieces(rec, source, options, sink, bar);
        if (r) {
            return *r;
        }
    }
    std::vector<std::unique_ptr<restore_chain>> chain;
    chain.push_back(
        std::make_unique<restore_chain>(rec.info.samplerate, options, std::move(sink), source));
    run_chains(rec, {source}, chain, bar, "restoring", nullptr);
    return chain[0]->result();
}
