// The demodulator's band filter over a block of samples at a time. A filter's sections are
// copied into locals for the block, so their state stays in registers instead of going through
// memory at every sample, and one sample's later sections overlap the next sample's earlier
// ones. Each sample goes through the same arithmetic as `band_filter::run`: the same output.
#pragma once

#include <cstddef>

#include "band_filter.h"

class block_band {
  public:
    explicit block_band(band_filter f) : filter(std::move(f)) {}

    // Filters `count` samples from `in` into `out` (which may be `in`).
    void run(const double* in, double* out, size_t count);

  private:
    band_filter filter;
};
