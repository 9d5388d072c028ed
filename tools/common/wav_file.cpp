#include "wav_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/temp_file.h"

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

}  // namespace

std::vector<uint8_t> canonical_header(uint32_t rate, uint32_t bits, uint32_t data_size) {
    const uint32_t block = bits / 8;
    std::vector<uint8_t> out;
    put_id(out, "RIFF");
    put_le(out, data_size > 0xFFFFFFFF - 36 ? 0xFFFFFFFF : data_size + 36, 4);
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
    put_le(out, data_size, 4);
    return out;
}

std::vector<uint8_t> wav_bytes(const pcm_audio& audio) {
    std::vector<uint8_t> out =
        canonical_header(audio.sample_rate, audio.bits, static_cast<uint32_t>(audio.data.size()));
    out.resize(44 + audio.data.size());
    if (!audio.data.empty()) {
        std::memcpy(out.data() + 44, audio.data.data(), audio.data.size());
    }
    return out;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temp;
    FILE* f = open_temp_beside(path, temp);
    if (f == nullptr) {
        return false;
    }
    // An empty vector's data() may be null, which fwrite must not be given.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return false;
    }
    bytes.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
