// Finds a steady tone in noise too deep for the speed tracker's hop-by-hop test, which needs
// each hop's own frequency to be sure. Over the last stretch:
// - the turn of a mixer's correlation from hop to hop, summed: noise averages out where a
//   steady tone adds up, and the sum's angle gives the tone's frequency;
// - that frequency must then fill every bit-long window of the stretch, for a run of equal data
//   bits (0x00 0x00 ...) is a tone too, but with a bit of the other tone every ten bits.
// The tone found is taken as mark, as a leader's is.
#pragma once

#include <vector>

#include "tone_view.h"
#include "tone_plan.h"

struct tone_acquirer {
    explicit tone_acquirer(const tone_plan& plan);

    // The frequency of a steady tone filling the stretch before the demodulator's newest sample,
    // or 0.
    double steady_hz(const tone_view& d);

  private:
    uint64_t stretch;  // how long a stretch is looked at, in samples: far shorter than any leader
    tone_plan plan;
    int hop;
    std::vector<cplx> sums;          // running sums of the stretch mixed at the frequency found
    std::vector<double> magnitudes;  // |z|^2 of each bit-long window
};
