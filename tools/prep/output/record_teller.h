// Tells a caller of each record as it is found: the record, its number from 1, the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tape_events.h"

using record_told = std::function<void(const record_summary&, size_t number, int source)>;

struct record_teller : tape_events {
    const record_told& tell;
    int source;
    size_t count = 0;
    record_teller(const record_told& t, int s) : tell(t), source(s) {}
    void tone(double) override {}
    void bits(const std::vector<uint8_t>&, double) override {}
    void other(size_t) override {}
    void record(const record_summary& r) override {
        if (tell) {
            tell(r, ++count, source);
        }
    }
};
