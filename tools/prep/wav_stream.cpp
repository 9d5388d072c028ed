/*
 * Opening writes a header with the largest size, samples are then appended through a buffer, and
 * finishing rewrites the header with the real size unless the output is a FIFO. Write errors
 * surface only at the finish.
 */
#include "wav_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/temp_file.h"
#include "wav_file.h"

namespace {

bool write_header(wav_stream& w, uint32_t data_size) {
    const std::vector<uint8_t> h = canonical_header(w.rate, 8, data_size);
    return std::fwrite(h.data(), 1, h.size(), w.file) == h.size();
}

}  // namespace

bool open_wav_stream(wav_stream& w, const std::string& path, uint32_t rate) {
    w.path = path;
    w.rate = rate;
    struct stat st;
    w.fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    if (w.fifo) {
        w.file = std::fopen(path.c_str(), "wb");
    } else {
        w.file = open_temp_beside(path, w.temp);
    }
    if (w.file == nullptr) {
        abandon_wav_stream(w);
        return false;
    }
    std::setvbuf(w.file, nullptr, _IOFBF, 1 << 16);
    // The RIFF size field holds the data size plus 36, so this is the largest value that does not
    // overflow 32 bits.
    return write_header(w, 0xFFFFFFFF - 36);
}

void write_samples(wav_stream& w, const uint8_t* samples, size_t count) {
    // A failed write sets the stream's error flag, which `finish_wav_stream` reads.
    std::fwrite(samples, 1, count, w.file);
    w.frames += count;
}

bool finish_wav_stream(wav_stream& w) {
    bool ok = !std::ferror(w.file);
    if (!w.fifo) {
        const uint32_t size =
            w.frames > 0xFFFFFFFF - 36 ? 0xFFFFFFFF - 36 : static_cast<uint32_t>(w.frames);
        ok = ok && std::fseek(w.file, 0, SEEK_SET) == 0 && write_header(w, size);
    }
    // The close comes first in the condition so that it runs even after a failure; it also flushes
    // the buffer, so it can fail itself.
    ok = std::fclose(w.file) == 0 && ok;
    w.file = nullptr;
    if (ok && !w.fifo) {
        ok = ::rename(w.temp.c_str(), w.path.c_str()) == 0;
    }
    if (!ok) {
        // Cleaning up may overwrite errno.
        const int saved = errno;
        abandon_wav_stream(w);
        errno = saved;
        return false;
    }
    w.temp.clear();
    return true;
}

void abandon_wav_stream(wav_stream& w) {
    if (w.file != nullptr) {
        std::fclose(w.file);
        w.file = nullptr;
    }
    if (!w.temp.empty()) {
        ::unlink(w.temp.c_str());
        w.temp.clear();
    }
}
