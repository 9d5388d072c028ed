/*
 * Writes channel vectors to a sound file through libsndfile and, separately, renders a tape in
 * memory and unpacks its PCM bytes into floats; the two functions share no state.
 */
#include "sound_file.h"

#include <sndfile.h>

#include <stdexcept>

#include "tape.h"

void write_sound(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
                 int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    // The first channel sets the frame count, so there must be at least one.
    const size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels.size(); ++c) {
            // With two channels, sample 3 of channel 1 lands at 3 * 2 + 1 = 7.
            interleaved[i * channels.size() + c] = channels[c][i];
        }
    }
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

std::vector<float> tape_floats(const std::vector<tape_block>& blocks, synth_options opt,
                               double tail) {
    // Two bytes per sample, as the unpacking below needs, whatever the caller asked for.
    opt.bits = 16;
    const pcm_audio a = render_tape(blocks, tail, opt);
    std::vector<float> x(a.frames());
    for (size_t i = 0; i < x.size(); ++i) {
        // Low byte first: 00 80 is -32768 and becomes -1.0.
        x[i] = static_cast<int16_t>(a.data[2 * i] | (a.data[2 * i + 1] << 8)) / 32768.0f;
    }
    return x;
}
