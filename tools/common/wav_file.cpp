/*
 * Puts a header before mono samples, either in memory or on a stream. A writer is opened with the
 * size it expects, takes the samples in any number of pieces, then is completed and committed.
 * Failed writes of samples are not reported at once: they stay in the stream's error flag, which
 * is read at completion.
 */
#include "wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void put_le(std::vector<uint8_t>& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

void put_id(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(id[i]));
    }
}

bool write_header(wav_writer& w, uint64_t data_size) {
    const std::vector<uint8_t> h = canonical_header(w.rate, w.bits, data_size);
    return std::fwrite(h.data(), 1, h.size(), w.out.stream) == h.size();
}

}  // namespace

std::vector<uint8_t> canonical_header(uint32_t rate, uint32_t bits, uint64_t data_size) {
    const uint32_t block = bits / 8;
    // Clamped before the cast, which would turn 0x100000000 into 0. The limit also leaves room for
    // the 36 header bytes added to the RIFF size below.
    const auto data = static_cast<uint32_t>(std::min(data_size, wav_max_data_size));
    std::vector<uint8_t> out;
    put_id(out, "RIFF");
    put_le(out, data + (wav_header_size - 8), 4);
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // mono
    put_le(out, rate, 4);
    put_le(out, rate * block, 4);
    put_le(out, block, 2);
    put_le(out, bits, 2);
    put_id(out, "data");
    put_le(out, data, 4);
    return out;
}

std::vector<uint8_t> wav_bytes(const pcm_audio& audio) {
    std::vector<uint8_t> out = canonical_header(audio.sample_rate, audio.bits, audio.data.size());
    out.insert(out.end(), audio.data.begin(), audio.data.end());
    return out;
}

bool open_wav_writer(wav_writer& w, const std::string& path, uint32_t rate, uint32_t bits,
                     uint64_t declared) {
    w.rate = rate;
    w.bits = bits;
    w.declared = declared;
    w.written = 0;
    if (!open_output(w.out, path)) {
        return false;
    }
    // ftell gives -1 on a stream that cannot be seeked, so the test for 0 at completion also rules
    // out a pipe.
    w.start = std::ftell(w.out.stream);
    if (!write_header(w, declared)) {
        // Cleaning up may change errno, and the caller reports the write's own error.
        const int saved = errno;
        discard_output(w.out);
        errno = saved;
        return false;
    }
    return true;
}

void write_wav_data(wav_writer& w, const uint8_t* bytes, size_t count) {
    if (count > 0) {
        std::fwrite(bytes, 1, count, w.out.stream);
        w.written += count;
    }
}

bool complete_wav_writer(wav_writer& w) {
    bool ok = !std::ferror(w.out.stream);
    // In place (a FIFO, standard output) the header stays as it went out, unless that output
    // is a file that can be seeked and the header stands at its start (not after what a
    // redirection with >> kept there).
    if (ok && w.written != w.declared && w.start == 0 &&
        std::fseek(w.out.stream, 0, SEEK_SET) == 0) {
        // The header has the same length for every size, so it covers the old one exactly and
        // leaves the samples alone.
        ok = write_header(w, w.written);
    }
    if (!ok || !close_output(w.out)) {
        const int saved = errno;
        discard_output(w.out);
        errno = saved;
        return false;
    }
    return true;
}

bool finish_wav_writer(wav_writer& w) {
    if (!complete_wav_writer(w)) {
        // The output is already discarded and errno set here, so only a failed commit needs the
        // cleanup below.
        return false;
    }
    if (!commit_output(w.out)) {
        const int saved = errno;
        discard_output(w.out);
        errno = saved;
        return false;
    }
    return true;
}
