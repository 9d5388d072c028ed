#include "wav_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/temp_file.h"

namespace {

void put_le(uint8_t* at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

bool write_header(wav_stream& w, uint32_t data_size) {
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                     ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0,   0,   0,   0,   0,   0,
                     0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    put_le(h + 4, data_size + 36 < data_size ? 0xFFFFFFFF : data_size + 36, 4);
    put_le(h + 24, w.rate, 4);
    put_le(h + 28, w.rate, 4);
    put_le(h + 40, data_size, 4);
    return std::fwrite(h, 1, sizeof h, w.file) == sizeof h;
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
    return write_header(w, 0xFFFFFFFF - 36);
}

void write_samples(wav_stream& w, const uint8_t* samples, size_t count) {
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
    ok = std::fclose(w.file) == 0 && ok;
    w.file = nullptr;
    if (ok && !w.fifo) {
        ok = ::rename(w.temp.c_str(), w.path.c_str()) == 0;
    }
    if (!ok) {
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
