// A framer cuts what the demodulator holds into what the tape holds (tone, records, anything
// else) and hands it on as events. The standard FSK of the computer's own routines is one;
// other formats (turbo loaders) would be others beside it.
#pragma once

#include "tape_events.h"
#include "tone_view.h"

struct tape_framer {
    virtual ~tape_framer() = default;
    // Takes what the view holds as far as the framer's look-ahead allows; `final` at the end of
    // the recording takes the rest.
    virtual void advance(const tone_view& d, bool final) = 0;
};
