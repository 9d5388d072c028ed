// How well a sync field fits the view at a start and a period: the search's one measure,
// asked for some two thousand times per record, so also for a row of starts at once.
#pragma once

#include <vector>

#include "tone_view.h"

// How well a sync field of 20 cells from `start` matches, from -1 to 1: the correlations'
// magnitudes, signed by the bit expected (space first). Unlike decisions by cell, which stay
// sure over a wide range of offsets, this falls off as soon as the cells slide off the bits.
double sync_fit(const tone_view& d, double start, double period);

// sync_fit at each of a row of starts, one period: each fit exactly the one sync_fit gives.
// Cell by cell across the row, so that one cell's stretch of the view stays in the cache for
// all the starts, and four starts at a time where the processor can.
class sync_row {
  public:
    // The fits, in the order of `starts`, until the next call.
    const std::vector<double>& fits(const tone_view& d, const std::vector<double>& starts,
                                    double period);

  private:
    std::vector<double> padded, sums, totals, out;
};
