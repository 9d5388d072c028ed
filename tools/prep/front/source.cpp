#include "source.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "files/file_identity.h"
#include "live_input.h"

recording::~recording() {
    if (file != nullptr) {
        sf_close(file);
    }
}

bool open_recording(const std::string& path, recording& r, std::string& why) {
    r.path = path;
    if (path == "-") {
        if (::isatty(STDIN_FILENO) != 0) {
            why =
                "standard input is a terminal, not a recording (pipe one in: arecord ... | "
                "tolvane-prep - OUT.cas)";
            return false;
        }
        const int fd = live_stream(STDIN_FILENO);
        r.file = fd < 0 ? nullptr : sf_open_fd(fd, SFM_READ, &r.info, SF_TRUE);
        if (r.file == nullptr || r.info.samplerate <= 0 || r.info.channels <= 0) {
            why =
                "standard input holds no recording libsndfile reads from a pipe (a WAV "
                "stream, as arecord or sox write one)";
            return false;
        }
        return true;
    }
    // Asked of the path, not of an open file: a FIFO must be opened only once.
    if (::access(path.c_str(), R_OK) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (is_directory(path)) {
        why = "it is a directory";
        return false;
    }
    r.file = sf_open(path.c_str(), SFM_READ, &r.info);
    if (r.file != nullptr && (r.info.samplerate <= 0 || r.info.channels <= 0)) {
        sf_close(r.file);
        r.file = nullptr;
    }
    if (r.file == nullptr) {
        why = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT
                  ? "not a recording in any format libsndfile reads (WAV, FLAC, Ogg, AIFF ...)"
                  : "its header is damaged or gives an impossible rate or channel count";
        return false;
    }
    return true;
}

bool rewind(recording& r) {
    if (!r.info.seekable || sf_seek(r.file, 0, SEEK_SET) != 0) {
        return false;
    }
    r.frames_read = 0;
    r.bad_samples = 0;                 // counted again as they are read again
    r.stored_next = r.stored_end = 0;  // read ahead from where the file was
    return true;
}

namespace {

bool is_pcm16_wav(const SF_INFO& info) {
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
           (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

// The most common recording read as it is stored and made floats here, in a loop that
// vectorises: the float libsndfile gives a 16-bit sample is the sample times 2^-15, exactly.
// None of them can be beyond max_sample.
size_t read_pcm16(recording& r, float* block, size_t frames) {
    const auto channels = static_cast<size_t>(r.info.channels);
    if (r.stored_next == r.stored_end) {
        // A read of a block's 8 KB costs the kernel about as much again as its copy: a file is
        // read 64 KB at a time. What comes through a pipe is handed on as it comes.
        constexpr size_t read_ahead_bytes = size_t{1} << 16;
        const size_t ask = r.info.seekable
                               ? std::max(frames, read_ahead_bytes / sizeof(short) / channels)
                               : frames;
        if (r.stored.size() < ask * channels) {
            r.stored.resize(ask * channels);
        }
        const sf_count_t got =
            sf_readf_short(r.file, r.stored.data(), static_cast<sf_count_t>(ask));
        r.stored_end = (got > 0 ? static_cast<size_t>(got) : 0) * channels;
        r.stored_next = 0;
    }
    const size_t count = std::min(frames, (r.stored_end - r.stored_next) / channels);
    const short* const from = r.stored.data() + r.stored_next;
    const size_t read = count * channels;
    for (size_t i = 0; i < read; ++i) {
        block[i] = static_cast<float>(from[i]) * (1.0f / 32768);
    }
    r.stored_next += read;
    r.frames_read += count;
    return count;
}

}  // namespace

size_t read_frames(recording& r, std::vector<float>& block, size_t frames) {
    const auto channels = static_cast<size_t>(r.info.channels);
    block.resize(frames * channels);
    if (is_pcm16_wav(r.info)) {
        return read_pcm16(r, block.data(), frames);
    }
    const sf_count_t got = sf_readf_float(r.file, block.data(), static_cast<sf_count_t>(frames));
    const size_t count = got > 0 ? static_cast<size_t>(got) : 0;
    // A sample that is no number, infinite or absurd (a float file's glitch) would stay in the
    // filters' state and spoil the rest of the tape: it is taken as a dropout instead. Looked
    // for first in a loop without branches, on the samples' bits: a float's size without its
    // sign orders as its bits do, and a NaN's bits lie above infinity's, so the integer test is
    // !(|x| <= max_sample), and it vectorises (the float comparison does not). Most blocks hold
    // none.
    const size_t samples = count * channels;
    const auto limit = static_cast<int32_t>(std::bit_cast<uint32_t>(max_sample));
    const float* const from = block.data();
    int32_t any = 0;
    for (size_t i = 0; i < samples; ++i) {
        const auto size = static_cast<int32_t>(std::bit_cast<uint32_t>(from[i]) & 0x7fffffffu);
        any |= static_cast<int32_t>(size > limit);
    }
    for (size_t i = 0; any != 0 && i < samples; ++i) {
        if (!(std::fabs(block[i]) <= max_sample)) {
            if (r.bad_samples++ == 0) {
                r.first_bad_frame = r.frames_read + i / channels;
            }
            block[i] = 0.0f;
        }
    }
    r.frames_read += count;
    return count;
}

void read_blocks(recording& r,
                 const std::function<void(const float* frames, size_t count, double done)>& take,
                 const std::function<bool()>& enough) {
    std::vector<float> block;
    double done = 0;
    size_t got;
    while ((!enough || !enough()) && (got = read_frames(r, block, block_frames)) > 0) {
        done += static_cast<double>(got) / r.info.samplerate;
        take(block.data(), got, done);
    }
}

std::string format_name(const SF_INFO& info) {
    SF_FORMAT_INFO major{};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    SF_FORMAT_INFO sub{};
    sub.format = info.format & SF_FORMAT_SUBMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub);
    return std::string(major.name != nullptr ? major.name : "?") + ", " +
           (sub.name != nullptr ? sub.name : "?") + ", " + std::to_string(info.channels) +
           (info.channels == 1 ? " channel, " : " channels, ") + std::to_string(info.samplerate) +
           " Hz";
}

std::string source_name(int source, int channels) {
    if (source < 0) {
        return "the mix of all channels";
    }
    std::string name = "channel " + std::to_string(source + 1);
    if (channels == 2) {
        name += source == 0 ? " (left)" : " (right)";
    }
    return name;
}
