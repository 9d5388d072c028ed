// tolvane-encode's work: the image or file read, the tape laid out and played into the recording.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "companion.h"
#include "encode_progress.h"
#include "encode_request.h"
#include "existing_output.h"
#include "files/file_identity.h"
#include "image/chunks.h"
#include "wav_file.h"
#include "whole_file.h"

namespace {

// The speed at the tape's end must stay within the range --speed allows.
std::string check_speed(const synth_options& opt, double seconds) {
    const double end = opt.speed + opt.speed_drift * seconds;
    // Only the drift is checked: wow and flutter of at most 20 % each keep any speed above 0.3.
    if (end < 0.5 || end > 2) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "--drift %g makes the speed %.3g by the end of the tape (%.0f s); it must "
                      "stay within 0.5 to 2",
                      opt.speed_drift, end, seconds);
        return text;
    }
    return "";
}

}  // namespace

int encode(const encode_request& r) {
    const std::string input = r.data_file.empty() ? r.paths[0] : r.data_file;
    const std::string& output = r.paths.back();
    if (same_file(input, output)) {
        return fail("the output " + output + " is the input " + input + " itself");
    }
    if (!r.force && replaces_existing_file(output)) {
        return fail(output + " exists; give --force to replace it");
    }
    std::vector<uint8_t> bytes;
    const std::string unreadable = read_whole_file(input, bytes);
    if (!unreadable.empty()) {
        return fail("cannot read " + input + ": " + unreadable);
    }
    std::vector<tape_block> blocks;
    if (r.data_file.empty()) {
        std::vector<cas_chunk> chunks;
        const std::string problem = parse_cas(bytes, chunks);
        if (!problem.empty()) {
            return fail(input + ": " + problem);
        }
        std::vector<std::string> warnings;
        blocks = blocks_from_image(chunks, warnings);
        for (const std::string& w : warnings) {
            std::fprintf(stderr, "tolvane-encode: %s: %s\n", input.c_str(), w.c_str());
        }
    } else {
        blocks = blocks_from_file(bytes, r.leader, r.gap, r.baud);
    }
    const double seconds = tape_seconds(blocks, r.tail);
    const std::string bad_speed = check_speed(r.synth, seconds);
    if (!bad_speed.empty()) {
        return fail(bad_speed);
    }
    const uint32_t sample_bytes = r.synth.bits / 8;
    const auto too_long = [&](uint64_t size) {
        return fail("the recording would take " + std::to_string(size >> 20) +
                    " MiB, more than a WAV file holds (4 GiB)");
    };
    // The fastest the tape plays bounds its size from below: far too long is refused at once.
    const double fastest = std::max(r.synth.speed, r.synth.speed + r.synth.speed_drift * seconds) *
                           (1 + r.synth.wow.depth) * (1 + r.synth.flutter.depth);
    const double least = seconds * r.synth.sample_rate / fastest * sample_bytes;
    if (least > static_cast<double>(wav_max_data_size)) {
        return too_long(static_cast<uint64_t>(least));
    }
    // The exact size goes into the header first, so that a FIFO or a pipe gets a true one.
    const uint64_t frames = tape_frames(blocks, r.tail, r.synth);
    const uint64_t data_size = frames * sample_bytes;
    if (data_size > wav_max_data_size) {
        return too_long(data_size);
    }
    wav_writer w;
    if (!open_wav_writer(w, output, r.synth.sample_rate, r.synth.bits, data_size)) {
        return fail("cannot write " + output + ": " + std::strerror(errno));
    }
    fsk_synth s = make_synth(r.synth, frames);
    encode_progress progress(!r.quiet, frames, r.synth.sample_rate);
    s.drain = [&](const uint8_t* data, size_t count) {
        write_wav_data(w, data, count);
        progress.update(w.written / sample_bytes);
    };
    play_tape(s, blocks, r.tail);
    progress.finish();
    if (!finish_wav_writer(w)) {
        return fail("cannot write " + output + ": " + std::strerror(errno));
    }
    return 0;
}
