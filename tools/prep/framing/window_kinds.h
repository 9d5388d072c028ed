// The tone of a short window of the view, as the raw recorder decides it: asked for every other
// window of a steady stretch, a few million times a recording, so also for a run of windows at
// once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tone_view.h"

enum class window_kind : uint8_t { space = 0, mark = 1, none = 2 };

// How the windows are told: the tone that leads by `dominance` times the other's energy, if
// the window is purer than `share` (tone_energy::purity).
struct window_test {
    uint64_t length;
    double dominance, share;
};

// The kind of the window [at, at + length).
window_kind kind_of_window(const tone_view& d, uint64_t at, const window_test& t);

// How many of the `count` windows from `at`, `stride` apart, are of kind `kept` before the first
// that is not (`count` if all are): each told exactly as kind_of_window tells it, four at a time
// where the processor can. The windows must end within the view.
size_t windows_kept(const tone_view& d, uint64_t at, uint64_t stride, size_t count,
                    window_kind kept, const window_test& t);

// kind_of_window of the four windows from `at`, `stride` apart, into `kinds`; the last must end
// before the view's newest sample.
void kinds_of_four(const tone_view& d, uint64_t at, uint64_t stride, const window_test& t,
                   window_kind kinds[4]);
