/*
 * Checks the start of a wave file field by field and accepts only mono 8-bit PCM at 44100 or 22050
 * Hz. Reading is strictly sequential, so the order of the calls is the layout of the header: the
 * helpers take bytes from the stream, and check_wave_header stops at the first mismatch with a
 * message. A failed check leaves the stream part way through the header.
 */
#include "wave/wave_header.h"

#include <cstring>

#include "files/little_endian.h"

namespace {

bool read_exactly(FILE* f, uint8_t* into, size_t count) {
    // A short read counts as failure, so callers do not judge a truncated file by bytes that were
    // not filled in.
    return std::fread(into, 1, count, f) == count;
}

// The array type fixes the id at four characters and a terminator; only the four are compared.
bool read_id(FILE* f, const char (&id)[5]) {
    uint8_t got[4];
    return read_exactly(f, got, 4) && std::memcmp(got, id, 4) == 0;
}

// Returns 0 so that a check can print and fail in one statement.
int reject(conversion& c, const char* message) {
    std::fputs(message, c.io.err);
    return 0;
}

}  // namespace

int check_wave_header(conversion& c) {
    FILE* f = c.wave.wave_file;
    uint8_t field[4];
    uint8_t format[14];

    if (!read_id(f, "RIFF")) {
        return reject(c, "\nThis is not a valid .wav file, it does not begin with \"RIFF\".\n");
    }
    if (!read_exactly(f, field, 4)) {
        return reject(c, "\nThis is not a valid .wav file, invalid file length.\n");
    }
    if (!read_id(f, "WAVE")) {
        return reject(c, "\nThis is not a valid .wav file, it does not contain \"WAVE\".\n");
    }
    if (!read_id(f, "fmt ")) {
        return reject(c, "\nThis is not a valid .wav file, it does not contain \"fmt \".\n");
    }
    if (!read_exactly(f, field, 4)) {
        return reject(c, "\nThis is not a valid .wav file, invalid chunk length.\n");
    }
    if (!read_exactly(f, format, sizeof format)) {
        return reject(c, "\nThis is not a valid .wav file, invalid format data.\n");
    }

    // The rate first, then the tag, the channels and the width: a file wrong in several ways
    // gets the rate's message.
    c.rate.sample_rate = read_le32(format + 4);
    if (c.rate.sample_rate == 44100) {
        // Replaces the whole set, so the limits for cycles and gaps match the rate just read.
        c.rate = settings_44100;
    } else if (c.rate.sample_rate == 22050) {
        c.rate = settings_22050;
    } else {
        return reject(c, "\nSample rates other than 22.050 and 44.100 not supported.\n");
    }
    const uint32_t format_tag = read_le16(format);
    if (format_tag != 1) {
        std::fprintf(c.io.err, "\nNot a PCM wave file, format 0x%.4x not supported.\n",
                     static_cast<unsigned>(format_tag));
        return 0;
    }
    if (read_le16(format + 2) != 1) {
        return reject(c, "\nNot a MONO wave file, stereo and multi-channel files not supported.\n");
    }
    // The sample width is the last 2 of the 16 format bytes; the first 14 were read above.
    if (!read_exactly(f, field, 2)) {
        return reject(c, "\nThis is not a valid .wav file, invalid format data.\n");
    }
    if (read_le16(field) != 8) {
        return reject(c, "\nNot a sound file sampled at 8 bit, format not supported.\n");
    }
    if (!read_id(f, "data")) {
        return reject(c, "\nThis is not a valid .wav file, it does not contain \"data\".\n");
    }
    if (!read_exactly(f, field, 4)) {
        return reject(c, "\nThis is not a valid .wav file, invalid chunk length.\n");
    }
    std::fprintf(c.io.err, "\nMONO 8 bit PCM format.  Sampling rate is %lu Hz.\n",
                 static_cast<unsigned long>(c.rate.sample_rate));
    return 1;
}
