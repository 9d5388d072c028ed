/*
 * Sets up a conversion that prints and writes to memory streams, with a sample table that tests
 * fill directly or wave data served from a vector. The conversion borrows the streams' FILE
 * pointers, while the wave file is closed here.
 */
#include "memory_conversion.h"

#include <cstdlib>
#include <stdexcept>

memory_stream::memory_stream() {
    stream = ::open_memstream(&buffer, &length);
    if (stream == nullptr) {
        throw std::runtime_error("open_memstream failed");
    }
}

memory_stream::~memory_stream() {
    // Closing may still write to the buffer, so it is freed only afterwards.
    std::fclose(stream);
    std::free(buffer);
}

std::string memory_stream::text() {
    // buffer and length are only brought up to date by a flush or close.
    std::fflush(stream);
    return std::string(buffer, length);
}

memory_conversion::memory_conversion(uint32_t rate) {
    c.io = console{stdin, out.stream, err.stream};
    c.rate = rate == 22050 ? settings_22050 : settings_44100;
    c.fsk_file = fsk.stream;
    c.hex_file = hex.stream;
    c.cas_file = cas.stream;
    c.wave.wave_file = nullptr;
    if (!allocate_sample_table(c.table)) {
        throw std::runtime_error("no memory");
    }
}

memory_conversion::~memory_conversion() {
    if (c.wave.wave_file != nullptr) {
        std::fclose(c.wave.wave_file);
    }
}

void memory_conversion::set_table(std::initializer_list<sample_entry> entries) {
    uint32_t i = 0;
    for (const sample_entry& e : entries) {
        c.table.sample_tbl[i++] = e;
    }
    // The list must hold at least one entry, or i - 1 wraps to 4294967295.
    c.table.sample_tbl_ndx = i - 1;
}

void memory_conversion::set_table_size(uint32_t count, sample_entry fill) {
    for (uint32_t i = 0; i < count; ++i) {
        c.table.sample_tbl[i] = fill;
    }
    c.table.sample_tbl_ndx = count - 1;
}

// The stream reads the vector's own storage, so `samples` must outlive it and not be resized
// meanwhile.
void feed_samples(memory_conversion& m, std::vector<uint8_t>& samples) {
    // fmemopen cannot open an empty buffer; an empty file stands in for no data.
    m.c.wave.wave_file =
        samples.empty() ? std::tmpfile() : fmemopen(samples.data(), samples.size(), "rb");
}
