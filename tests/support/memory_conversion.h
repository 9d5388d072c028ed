// A conversion whose console and output files are in memory, for driving single phases.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "conversion.h"

struct memory_stream {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = nullptr;

    memory_stream();
    ~memory_stream();
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;
    std::string text();
};

struct memory_conversion {
    memory_stream out, err, fsk, hex, cas;
    conversion c;

    explicit memory_conversion(uint32_t rate = 44100);
    ~memory_conversion();
    memory_conversion(const memory_conversion&) = delete;
    memory_conversion& operator=(const memory_conversion&) = delete;
    // Fills entries 0 to n - 1 and makes the last one the open entry.
    void set_table(std::initializer_list<sample_entry> entries);
    void set_table_size(uint32_t count, sample_entry fill);
    sample_entry& entry(uint32_t i) { return c.table.sample_tbl[i]; }
};

// Makes `samples` the wave data that the sample buffer reads (no header).
void feed_samples(memory_conversion& m, std::vector<uint8_t>& samples);
