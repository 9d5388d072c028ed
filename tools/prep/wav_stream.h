// Writes the canonical 44-byte-header WAV file, 8-bit unsigned mono, as it is made. A regular
// file is written beside its name and renamed into place when complete; a FIFO is written
// straight through, with the header's sizes left open, since the reader cannot wait for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct wav_stream {
    std::string path;
    std::string temp;
    FILE* file = nullptr;
    uint32_t rate = 44100;
    uint64_t frames = 0;
    bool fifo = false;
};

// False (errno set) when the output cannot be opened.
bool open_wav_stream(wav_stream& w, const std::string& path, uint32_t rate);
void write_samples(wav_stream& w, const uint8_t* samples, size_t count);
// Completes the header and puts the file in place; false (errno set) on any failed write.
bool finish_wav_stream(wav_stream& w);
// Leaves nothing behind.
void abandon_wav_stream(wav_stream& w);
