/*
 * Lays out the fields of a wave header in file order, each as given and without checks, so a test
 * can spoil any one of them.
 */
#include "wav_builder.h"

namespace {

// Lowest byte first, as RIFF stores numbers: 44100 in 4 bytes is 44 AC 00 00.
void put(std::vector<uint8_t>& out, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void put(std::vector<uint8_t>& out, const std::string& id) {
    out.insert(out.end(), id.begin(), id.end());
}

}  // namespace

std::vector<uint8_t> wav_header(const wav_fields& f) {
    std::vector<uint8_t> h;
    put(h, f.riff);
    put(h, f.riff_size, 4);
    put(h, f.wave);
    put(h, f.fmt);
    put(h, f.fmt_size, 4);
    put(h, f.format_tag, 2);
    put(h, f.channels, 2);
    put(h, f.sample_rate, 4);
    put(h, f.byte_rate, 4);
    put(h, f.block_align, 2);
    put(h, f.bits, 2);
    put(h, f.data);
    put(h, f.data_size, 4);
    return h;
}

std::vector<uint8_t> wav_with_samples(uint32_t rate, const std::vector<uint8_t>& samples) {
    wav_fields f;
    f.sample_rate = rate;
    // One byte per sample in mono 8 bit, so the byte rate equals the sample rate.
    f.byte_rate = rate;
    f.data_size = static_cast<uint32_t>(samples.size());
    std::vector<uint8_t> w = wav_header(f);
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}
