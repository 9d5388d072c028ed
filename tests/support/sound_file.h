// Recordings written with libsndfile, in any of its formats, for the programs that read them.
#pragma once

#include <filesystem>
#include <vector>

// `channels` of float samples (full scale 1), all of one length.
void write_sound(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels,
                 int rate, int format);

// A tape as floats, full scale 1, at the rate of `opt`.
struct synth_options;
struct tape_block;
std::vector<float> tape_floats(const std::vector<tape_block>& blocks, synth_options opt,
                               double tail = 0.5);
