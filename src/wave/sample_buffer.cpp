/*
 * Keeps a sliding window of samples over the wave file. start_buffer resets the indexes before its
 * first fill; later fills keep the samples from buffer_ndx on and read behind them.
 */
#include "wave/sample_buffer.h"

#include <cstring>

uint32_t fill_buffer(conversion& c) {
    wave_input& w = c.wave;
    ++w.fills;
    uint32_t room = wave_input::size - w.buffer_len;
    if (w.buffer_ndx != 0 && w.buffer_len != 0) {
        if (w.buffer_ndx > w.buffer_len) {
            // Only a caller that consumed past the end gets here: say so rather than read on.
            std::fputs("\nPanic: Beyond end of buffer.\n", c.io.err);
            std::fflush(c.io.err);
            std::fgetc(c.io.in);
        } else {
            const uint32_t n = w.buffer_len - w.buffer_ndx;
            // The ranges may overlap, which memmove allows and memcpy does not.
            std::memmove(w.sample_buffer, w.sample_buffer + w.buffer_ndx, n);
            w.buffer_ndx = 0;
            w.buffer_len = n;
            room = wave_input::size - n;
        }
    }
    const auto k =
        static_cast<uint32_t>(std::fread(w.sample_buffer + w.buffer_len, 1, room, w.wave_file));
    // A short read means the end of the file or a read error; with no room left, `ended` stays as
    // it was.
    if (k < room) {
        w.ended = true;
    }
    w.buffer_len += k;
    w.buffer_avail += k;
    return k;
}

void start_buffer(conversion& c) {
    c.wave.buffer_ndx = 0;
    c.wave.buffer_len = 0;
    c.wave.buffer_avail = 0;
    c.wave.ended = false;
    fill_buffer(c);
}
