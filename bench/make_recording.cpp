// Writes a recording as a user makes one, for timing tolvane-prep: make_recording MINUTES OUT.wav
// gives 16-bit stereo at 48000 Hz, the tape on the right channel, music on the left.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "tape.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_recording MINUTES OUT.wav\n");
        return 1;
    }
    const double minutes = std::atof(argv[1]);
    // The cast drops the fraction before the multiplication, so the data is whole records: 60
    // minutes give 3600 / 2.45 = 1469 records, or 188032 bytes.
    std::vector<uint8_t> data(static_cast<size_t>(minutes * 60 / 2.45) * 128);
    for (size_t i = 0; i < data.size(); ++i) {
        // The i / 128 term adds one per record. Without it the pattern would repeat after 256
        // bytes, and every second record would be the same.
        data[i] = static_cast<uint8_t>(i * 37 + i / 128);
    }
    synth_options opt;
    opt.sample_rate = 48000;
    opt.bits = 16;
    opt.snr_db = 25;
    opt.speed = 1.02;
    const pcm_audio tape = render_tape(blocks_from_file(data, 20, 0.25, 600), 1, opt);
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(argv[2], SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "make_recording: %s\n", sf_strerror(nullptr));
        return 1;
    }
    std::vector<short> frames;
    const uint64_t count = tape.frames();
    for (uint64_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 48000;
        // Samples are interleaved, so the left one has to be pushed first.
        frames.push_back(static_cast<short>(6000 * std::sin(2 * std::numbers::pi * 330 * t)));
        // Joins the two bytes of a sample, low byte first: 0x34 and 0x12 give 0x1234.
        frames.push_back(static_cast<short>(tape.data[2 * i] | (tape.data[2 * i + 1] << 8)));
        // Writes in pieces of 32768 frames; the second condition flushes the shorter last piece.
        if (frames.size() >= 65536 || i + 1 == count) {
            sf_writef_short(f, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
            frames.clear();
        }
    }
    sf_close(f);
    return 0;
}
