// The canonical 44-byte-header WAV file, mono, as the converter reads it.
#pragma once

#include <string>
#include <vector>

#include "fsk_synth.h"

std::vector<uint8_t> wav_bytes(const pcm_audio& audio);

// Writes through a temporary file renamed into place; false (errno set) on failure.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);
