// Crafted wave files: the canonical header with any field changed, and sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wav_fields {
    std::string riff = "RIFF";
    uint32_t riff_size = 36;
    std::string wave = "WAVE";
    std::string fmt = "fmt ";
    uint32_t fmt_size = 16;
    uint16_t format_tag = 1;
    uint16_t channels = 1;
    uint32_t sample_rate = 44100;
    uint32_t byte_rate = 44100;
    uint16_t block_align = 1;
    uint16_t bits = 8;
    std::string data = "data";
    uint32_t data_size = 0;
};

std::vector<uint8_t> wav_header(const wav_fields& f = {});

// The canonical header at `rate` followed by `samples`.
std::vector<uint8_t> wav_with_samples(uint32_t rate, const std::vector<uint8_t>& samples);
