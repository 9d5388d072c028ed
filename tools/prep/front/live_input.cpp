#include "live_input.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "files/little_endian.h"

namespace {

constexpr uint32_t unknown_size = 0xFFFFFFFF;
// Chunks before the samples larger than this are not a WAV header: handed on as they are.
constexpr uint32_t largest_header_chunk = 1 << 20;

// Reads exactly `count` bytes unless the stream ends; returns how many came.
size_t read_full(int fd, uint8_t* to, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, to + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

bool write_full(int fd, const uint8_t* from, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, from, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        from += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The RIFF header and the chunks up to the samples, sizes of 0 made unknown.
bool hand_on_header(int in, int out) {
    uint8_t riff[12];
    const size_t got = read_full(in, riff, sizeof riff);
    const bool wav = got == sizeof riff && std::memcmp(riff, "RIFF", 4) == 0 &&
                     std::memcmp(riff + 8, "WAVE", 4) == 0;
    if (wav && read_le32(riff + 4) == 0) {
        put_le32(riff + 4, unknown_size);
    }
    if (!write_full(out, riff, got) || !wav) {
        return false;
    }
    for (;;) {
        uint8_t head[8];
        const size_t n = read_full(in, head, sizeof head);
        const uint32_t size = n == sizeof head ? read_le32(head + 4) : 0;
        const bool data = n == sizeof head && std::memcmp(head, "data", 4) == 0;
        if (data && size == 0) {
            put_le32(head + 4, unknown_size);
        }
        if (!write_full(out, head, n) || n < sizeof head || data || size > largest_header_chunk) {
            return true;
        }
        std::vector<uint8_t> body(size + (size & 1));
        const size_t b = read_full(in, body.data(), body.size());
        if (!write_full(out, body.data(), b) || b < body.size()) {
            return true;
        }
    }
}

void hand_on(int in, int out) {
    // A reader that has given up (a stream that is no recording) ends the writes with EPIPE,
    // not the program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    hand_on_header(in, out);
    std::vector<uint8_t> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || !write_full(out, block.data(), static_cast<size_t>(n))) {
            break;
        }
    }
    ::close(out);
}

}  // namespace

int live_stream(int fd) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return -1;
    }
    std::thread(hand_on, fd, ends[1]).detach();
    return ends[0];
}
