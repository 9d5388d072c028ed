// The recording as libsndfile reads it, and one source of it: a channel or the mix of all.
#pragma once

#include <sndfile.h>

#include <functional>
#include <string>
#include <vector>

struct recording {
    std::string path;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    ~recording();
};

// Opens the recording, or says in the user's terms why it cannot be read.
bool open_recording(const std::string& path, recording& r, std::string& why);
// Back to the first frame; false when the input cannot be read again.
bool rewind(recording& r);
// Reads up to `frames` interleaved frames; returns how many came.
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
