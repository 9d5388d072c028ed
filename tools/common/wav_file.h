// The canonical WAV file with its 44-byte header, mono PCM, as the converter reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "fsk_synth.h"

// RIFF, its size, WAVE, a 24-byte "fmt " chunk and the "data" chunk's id and size.
constexpr uint32_t wav_header_size = 44;
// The largest data size the header's 32-bit RIFF size can describe.
constexpr uint64_t wav_max_data_size = 0xFFFFFFFFull - (wav_header_size - 8);

// The header of `data_size` bytes of mono samples; sizes beyond the limit saturate.
std::vector<uint8_t> canonical_header(uint32_t rate, uint32_t bits, uint64_t data_size);

std::vector<uint8_t> wav_bytes(const pcm_audio& audio);

// A WAV file written as it is made. The header declares `declared` bytes of data, and is mended
// at the end when the output can be seeked and the count came out otherwise (a FIFO or standard
// output keeps what it was sent: give the exact size when it is known).
struct wav_writer {
    output_file out;
    uint32_t rate = 44100;
    uint32_t bits = 8;
    uint64_t declared = 0;
    uint64_t written = 0;  // bytes of samples
    long start = -1;       // where the header went: only a header at 0 is mended
};

// False (errno set) when the output cannot be opened.
bool open_wav_writer(wav_writer& w, const std::string& path, uint32_t rate, uint32_t bits,
                     uint64_t declared = wav_max_data_size);
void write_wav_data(wav_writer& w, const uint8_t* bytes, size_t count);
// Mends the header where it can and commits the file; false (errno set) on any failed write.
bool finish_wav_writer(wav_writer& w);
// The same without the commit, for a program that commits several outputs only once all of
// them are written: `commit_output(w.out)` then puts it in place (or `discard_output` drops it).
bool complete_wav_writer(wav_writer& w);
