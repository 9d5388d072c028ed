// tolvane-cas list: every chunk of an image, the files on it, and what each is.
#include <cstdio>

#include "cas_files.h"
#include "commands.h"
#include "companion.h"
#include "file_kinds.h"
#include "files/little_endian.h"
#include "merge_note.h"
#include "text_escape.h"

namespace {

const char* kind_name(record_kind kind) {
    switch (kind) {
        case record_kind::full:
            return "full record";
        case record_kind::partial:
            return "partial record";
        case record_kind::end:
            return "end record";
        default:
            return "non-standard record";
    }
}

// The signal an "fsk " chunk holds, in seconds.
double signal_seconds(const cas_chunk& c) {
    double tenths = 0;
    // Each duration is a little-endian 16-bit count of tenths of a millisecond, so a sum of 5000
    // is half a second. Stopping at i + 1 leaves out an odd last byte, which has no partner to
    // read.
    for (size_t i = 0; i + 1 < c.payload.size(); i += 2) {
        tenths += read_le16(&c.payload[i]);
    }
    return tenths / 10000.0;
}

}  // namespace

int list_command(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::vector<cas_chunk> chunks;
    const std::string bad_image = load_image(path, bytes, chunks);
    if (!bad_image.empty()) {
        return fail(bad_image);
    }
    merge_note note;
    if (read_note(path, bytes, note) == note_state::stale) {
        std::fprintf(stderr, "tolvane-cas: %s is about another image; not shown\n",
                     note_path(path).c_str());
    }
    std::printf("offset  id    length  aux\n");
    // The rate in force for the data chunks that follow; it holds until the next baud chunk
    // changes it.
    uint32_t baud = 600;
    double seconds = 0;
    size_t records = 0, bad = 0, repaired = 0, ambiguous = 0;
    for (const cas_chunk& c : chunks) {
        std::printf("%6u  %-4s  %6u  ", c.offset, escaped(c.id).c_str(), c.length);
        if (c.id == "FUJI") {
            std::printf("description \"%s\"\n",
                        escaped({reinterpret_cast<const char*>(c.payload.data()), c.payload.size()})
                            .c_str());
        } else if (c.id == "baud") {
            // A rate of 0 falls back to 600 because the tape time of a data chunk is divided by
            // it; the line printed still shows the 0.
            baud = c.aux != 0 ? c.aux : 600;
            std::printf("%u baud\n", c.aux);
        } else if (c.id == "data") {
            const record_info info = classify_record(c.payload);
            ++records;
            bad += info.checksum_ok ? 0 : 1;
            // The gap is in milliseconds, and each byte takes ten bits on tape: a start bit, eight
            // data bits and a stop bit. A 132-byte record at 600 baud with a gap of 250 ms adds
            // 0.25 + 2.2 seconds.
            seconds += c.aux / 1000.0 + c.length * 10.0 / baud;
            std::string merged;
            // The note numbers records from 1, so the count must be raised before this lookup.
            const auto it = note.verdicts.find(records);
            if (it != note.verdicts.end()) {
                merged = ", merge: " + escaped(it->second);
                // rfind from position 0 can match only at the start, so the word later in a
                // verdict does not count.
                repaired += it->second.rfind("repaired", 0) == 0 ? 1 : 0;
                ambiguous += it->second.rfind("ambiguous", 0) == 0 ? 1 : 0;
            }
            std::printf("gap %u ms, %s, checksum %s%s\n", c.aux, kind_name(info.kind),
                        info.checksum_ok ? "ok" : "bad", merged.c_str());
        } else if (c.id == fsk_chunk_id) {
            const double signal = signal_seconds(c);
            seconds += c.aux / 1000.0 + signal;
            std::printf("gap %u ms, signal of %zu durations, %.1f ms%s\n", c.aux,
                        c.payload.size() / 2, signal * 1000,
                        c.payload.size() % 2 ? ", an odd byte at its end" : "");
        } else {
            std::printf("aux %u\n", c.aux);
        }
    }
    const std::vector<tape_file> files = files_in_image(chunks);
    std::printf("%zu record%s, %zu bad, ", records, records == 1 ? "" : "s", bad);
    if (!note.verdicts.empty()) {
        std::printf("%zu repaired and %zu ambiguous in merge, ", repaired, ambiguous);
    }
    std::printf("%zu file%s, tape time %.1f s\n", files.size(), files.size() == 1 ? "" : "s",
                seconds);
    // Repaired records are no problem by themselves; bad checksums, ambiguous verdicts and the
    // files' own problems each make the status 2.
    bool problems = bad > 0 || ambiguous > 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::printf("file %zu: %zu bytes, %s\n", i + 1, files[i].data.size(),
                    describe_file(files[i].data).c_str());
        problems = problems || !files[i].problems.empty();
    }
    return problems ? 2 : 0;
}
