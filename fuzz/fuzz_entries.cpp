/*
 * Runs one fuzz input through a part of the converter or the cassette image reader and returns 0,
 * whatever that part made of it. The wave entries hand the bytes over as the wave file, the
 * dialogue entry as console input, and all three start from a new conversion whose output goes to
 * one shared sink. The image entry works on the bytes directly, without a conversion.
 */
#include "fuzz_entries.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cas_files.h"
#include "conversion.h"
#include "decoder/process_wave.h"
#include "driver/dialogue.h"
#include "image/chunks.h"
#include "tape.h"
#include "wav_file.h"
#include "wave/wave_header.h"

namespace {

FILE* sink() {
    // Opened once and shared by all conversions, so no entry may close it.
    static FILE* null = std::fopen("/dev/null", "w");
    return null;
}

// The input as a read-only stream; an empty one reads as an empty file.
FILE* input_stream(const uint8_t* data, size_t size) {
    return size == 0 ? std::fopen("/dev/null", "rb")
                     : fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

conversion quiet_conversion() {
    conversion c;
    c.io = console{stdin, sink(), sink()};
    c.fsk_file = c.hex_file = c.cas_file = sink();
    allocate_sample_table(c.table);
    return c;
}

// The dialogue's only openable file: game.wav, an empty recording.
FILE* open_game_wav(const std::string& path) {
    // Static because the stream returned reads this buffer in place and outlives the call.
    static std::vector<uint8_t> header = canonical_header(44100, 8, 0);
    return path == "game.wav" ? fmemopen(header.data(), header.size(), "rb") : nullptr;
}

// A quiet conversion that reads the input as its wave file.
template <typename Run>
int with_wave_input(const uint8_t* data, size_t size, Run&& run) {
    conversion c = quiet_conversion();
    c.wave.wave_file = input_stream(data, size);
    run(c);
    std::fclose(c.wave.wave_file);
    return 0;
}

}  // namespace

int fuzz_wave_header(const uint8_t* data, size_t size) {
    return with_wave_input(data, size, [](conversion& c) { check_wave_header(c); });
}

int fuzz_conversion(const uint8_t* data, size_t size) {
    return with_wave_input(data, size, [](conversion& c) {
        c.diagnostics = true;
        c.fsk_table = true;
        // The samples are converted only when the header was accepted, so inputs with a bad header
        // end here.
        if (check_wave_header(c)) {
            c.fsk_line_start = true;
            process_wave(c);
        }
    });
}

int fuzz_dialogue(const uint8_t* data, size_t size) {
    conversion c = quiet_conversion();
    c.io.in = input_stream(data, size);
    run_inputs in;
    // On a negative result the wave file is closed here; on others it is left alone.
    if (run_dialogue(c, in, open_game_wav) < 0) {
        std::fclose(c.wave.wave_file);
    }
    std::fclose(c.io.in);
    return 0;
}

int fuzz_cas_image(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<cas_chunk> chunks;
    // An empty result means the image was parsed; only then are the chunks used.
    if (parse_cas(bytes, chunks).empty()) {
        std::vector<std::string> warnings;
        blocks_from_image(chunks, warnings);
        files_in_image(chunks);
    }
    return 0;
}
