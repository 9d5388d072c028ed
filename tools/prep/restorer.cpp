#include "restorer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The tones at any speed a tape plays at pass; DC, hum and most of the hiss do not.
constexpr double band_low = tape_signal::space_hz * tape_signal::lowest_speed * 0.85;
constexpr double band_high = tape_signal::mark_hz * tape_signal::highest_speed * 1.15;
constexpr int band_order = 4;

}  // namespace

restore_chain::restore_chain(double input_rate, const restore_options& o,
                             std::function<void(const uint8_t*, size_t)> sink)
    : plan{input_rate},
      options(o),
      band(make_band(input_rate, band_low, band_high, band_order)),
      demod(input_rate),
      tracker(plan),
      regen(input_rate, o.rate, std::move(sink)),
      frame(plan, regen),
      hop(plan.hop()),
      envelope_step(static_cast<uint64_t>(plan.samples(envelope_seconds))) {
    frame.keep_views = o.report;
    if (o.fixed_speed > 0) {
        demod.set_speed(o.fixed_speed);
    }
}

void restore_chain::push(double x) {
    const double y = band.run(x);
    band_energy += y * y;
    demod.push(static_cast<float>(y));
    if (options.report) {
        loudest = std::max(loudest, static_cast<float>(std::fabs(y)));
        if (++to_envelope == envelope_step) {
            envelope.push_back(loudest);
            to_envelope = 0;
            loudest = 0;
        }
    }
    if (++to_hop == hop) {
        to_hop = 0;
        if (options.fixed_speed == 0) {
            demod.set_speed(tracker.update(demod).speed);
        }
        frame.advance(demod, false);
    }
}

void restore_chain::finish() {
    frame.advance(demod, true);
    regen.flush();
}

size_t restore_chain::good_records() const {
    size_t good = 0;
    for (const record_summary& r : frame.records) {
        good += r.checksum_ok ? 1 : 0;
    }
    return good;
}

double restore_chain::snr_db(double signal, double noise) const {
    if (signal <= 0 || noise <= 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The noise was measured inside the band: spread it over the whole of half the rate.
    const double share = (std::min(band_high, plan.rate / 2) - band_low) / (plan.rate / 2);
    return 10 * std::log10(signal / (noise / share));
}

double restore_chain::snr_db() const {
    double signal = 0, noise = 0;
    for (const record_summary& r : frame.records) {
        signal += r.signal;
        noise += r.noise;
    }
    return snr_db(signal, noise);
}
