// Throughput of the whole conversion and of the front end alone, on synthetic recordings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "conversion.h"
#include "cycles/run_loop.h"
#include "decoder/process_wave.h"
#include "synthetic_tapes.h"
#include "wave/wave_header.h"

namespace {

struct tape_kind {
    const char* name;
    uint32_t rate;
    double snr_db;
};

const tape_kind tapes[] = {
    {"clean_44100", 44100, INFINITY}, {"noisy_44100", 44100, 20}, {"clean_22050", 22050, INFINITY}};

// Google Benchmark may call a benchmark function several times to settle its iteration count, so
// each kind of tape is rendered once and kept. The returned reference stays valid because a
// std::map does not move its elements when others are added.
const std::vector<uint8_t>& tape(int kind) {
    static std::map<int, std::vector<uint8_t>> made;
    auto it = made.find(kind);
    if (it == made.end()) {
        it = made.emplace(kind, synthetic_tape(30, tapes[kind].rate, tapes[kind].snr_db)).first;
    }
    return it->second;
}

// A conversion reading the recording from memory and writing its outputs nowhere.
template <typename Run>
void convert(benchmark::State& state, Run&& run) {
    // Fetched before the timed loop, so that rendering the tape is not measured.
    const std::vector<uint8_t>& wav = tape(static_cast<int>(state.range(0)));
    state.SetLabel(tapes[state.range(0)].name);
    FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // A new conversion for each pass, since tracker, table and buffer positions would carry
        // over from the last one. Its setup is timed too.
        conversion c;
        c.io = console{stdin, sink, sink};
        c.fsk_file = c.hex_file = c.cas_file = sink;
        allocate_sample_table(c.table);
        c.wave.wave_file = fmemopen(const_cast<uint8_t*>(wav.data()), wav.size(), "rb");
        check_wave_header(c);
        c.fsk_line_start = true;
        run(c);
        std::fclose(c.wave.wave_file);
    }
    std::fclose(sink);
    const auto samples = static_cast<double>(wav.size() - 44);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wav.size()));
    // The rate flag gives units per second and kInvert turns that round: 80,000,000 samples count
    // as 0.08, which at 0.2 s an iteration is 0.4 per second, shown as 2.5 ns.
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void whole_conversion(benchmark::State& state) {
    convert(state, [](conversion& c) { process_wave(c); });
}

// The level tracker and the run loop, with a decoder that only empties the table.
void front_end(benchmark::State& state) {
    convert(state, [](conversion& c) {
        // Going back to entry 0 keeps the table from filling up, as nothing here decodes it.
        process_wave_with(
            c, [](conversion& cv) { cv.table.sample_tbl_ndx = 0; }, [](conversion&) {});
    });
}

// The range holds the indices of tapes, so it has to change with that array.
BENCHMARK(whole_conversion)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(front_end)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
