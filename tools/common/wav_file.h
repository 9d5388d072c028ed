// The canonical 44-byte-header WAV file, mono, as the converter reads it.
#pragma once

#include <string>
#include <vector>

#include "fsk_synth.h"

// The 44-byte header of `data_size` bytes of mono samples; the RIFF size saturates at 2^32 - 1.
std::vector<uint8_t> canonical_header(uint32_t rate, uint32_t bits, uint32_t data_size);

std::vector<uint8_t> wav_bytes(const pcm_audio& audio);

// Writes through a temporary file renamed into place; false (errno set) on failure.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);
