// The recording as libsndfile reads it, and one source of it: a channel or the mix of all.
#pragma once

#include <sndfile.h>

#include <functional>
#include <string>
#include <vector>

// The largest sample taken as signal: 4 times full scale, beyond what any converter's
// overshoot gives.
constexpr float max_sample = 4.0f;

struct recording {
    std::string path;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    // Samples that were no numbers, infinite or beyond max_sample, read as 0, and the frame of
    // the first of them.
    size_t bad_samples = 0;
    size_t first_bad_frame = 0;
    size_t frames_read = 0;
    // A 16-bit PCM WAV file's samples as they are stored, read before they are made floats:
    // from a file, far more than a block at a time; those in [stored_next, stored_end) are
    // still to be handed on.
    std::vector<short> stored;
    size_t stored_next = 0, stored_end = 0;
    ~recording();
};

// Opens the recording, or says in the user's terms why it cannot be read. "-" is standard
// input, read as it comes (a WAV stream of unknown length).
bool open_recording(const std::string& path, recording& r, std::string& why);
// Back to the first frame; false when the input cannot be read again.
bool rewind(recording& r);
// Reads up to `frames` interleaved frames; returns how many came. Samples that are no numbers,
// infinite or beyond max_sample come as 0 and are counted.
size_t read_frames(recording& r, std::vector<float>& block, size_t frames);
// The frames read at a time.
constexpr size_t block_frames = 4096;
// Reads the recording to its end, `block_frames` at a time, handing each block of interleaved
// frames and the seconds read so far to `take`, unless `enough` (if given) says before a block
// that no more is wanted.
void read_blocks(recording& r,
                 const std::function<void(const float* frames, size_t count, double done)>& take,
                 const std::function<bool()>& enough = nullptr);

constexpr int mixed_source = -1;
// A frame's sample of `source`: a channel from 0, or the mix of all of them.
inline double sample_of(const float* frame, int channels, int source) {
    if (source >= 0) {
        return frame[source];
    }
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
        sum += frame[c];
    }
    return sum / channels;
}

std::string format_name(const SF_INFO& info);
std::string source_name(int source, int channels);
