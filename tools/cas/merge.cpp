#include "merge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "alignment.h"
#include "commands.h"
#include "companion.h"
#include "files/file_identity.h"
#include "files/output_file.h"
#include "merge_note.h"
#include "record_merge.h"

namespace {

// Writes chunks to an output and keeps the fingerprint of what it wrote.
struct image_writer {
    FILE* stream;
    uint64_t print = fingerprint_start;
    size_t size = 0;
    bool ok = true;
    void chunk(const char* id, const uint8_t* payload, size_t length, uint16_t aux) {
        uint8_t header[chunk_header_size];
        put_chunk_header(header, id, static_cast<uint32_t>(length), aux);
        put(header, sizeof header);
        put(payload, length);
    }
    void put(const uint8_t* bytes, size_t n) {
        if (n == 0) {
            return;
        }
        ok = ok && std::fwrite(bytes, 1, n, stream) == n;
        print = fingerprint(print, bytes, n);
        size += n;
    }
};

// Why the takes are not of one tape, or an empty string.
std::string not_one_tape(const std::vector<take_image>& takes, const std::vector<take_fit>& fits) {
    for (size_t t = 1; t < takes.size(); ++t) {
        const take_fit& f = fits[t];
        if (f.conflict_take != SIZE_MAX) {
            const std::string& earlier = takes[f.conflict_take].name;
            return earlier + " and " + takes[t].name + " are not takes of one tape: record " +
                   std::to_string(f.conflict_earlier_record + 1) + " of " + earlier +
                   " and record " + std::to_string(f.conflict_record + 1) + " of " + takes[t].name +
                   " stand in one place, both with good checksums, but differ";
        }
        if (2 * f.alike < f.shorter) {
            return takes[0].name + " and " + takes[t].name + " are not takes of one tape: only " +
                   std::to_string(f.alike) + " of " + std::to_string(f.shorter) +
                   " records are alike";
        }
    }
    return "";
}

// Progress on a terminal: the take being aligned, in per cent.
struct progress_line {
    bool shown;
    int last = -1;
    void operator()(size_t take, size_t done, size_t total) {
        const int percent = total == 0 ? 100 : static_cast<int>(100 * done / total);
        if (shown && percent != last) {
            std::fprintf(stderr, "\rtolvane-cas: aligning take %zu: %3d%%", take + 1, percent);
            last = percent;
        }
    }
    void end() {
        if (shown && last >= 0) {
            std::fprintf(stderr, "\n");
        }
    }
};

// The merged image: the first take's other chunks where they stood, a "data" chunk for each
// record of the tape; a line for each in the table and, unless ok, in the note.
void write_merge(const std::vector<take_image>& takes, const alignment& columns, image_writer& w,
                 FILE* note, FILE* table, size_t counts[4]) {
    const take_image& first = takes[0];
    size_t next = 0;  // the first take's next chunk not written yet
    const auto others_until = [&](size_t end) {
        for (; next < end && next < first.chunks.size(); ++next) {
            const chunk_span& c = first.chunks[next];
            if (!c.is("data")) {
                w.chunk(c.id, first.bytes.data() + c.offset + chunk_header_size, c.length, c.aux);
            }
        }
    };
    size_t first_data = 0;
    while (first_data < first.chunks.size() && !first.chunks[first_data].is("data")) {
        ++first_data;
    }
    others_until(first_data);
    std::fprintf(table, "record  length  gap ms  good in  verdict\n");
    for (size_t c = 0; c < columns.columns(); ++c) {
        const merged_record m = merge_record(takes, columns, c);
        if (m.first_take_chunk != SIZE_MAX) {
            others_until(m.first_take_chunk);
            next = std::max(next, m.first_take_chunk + 1);
        }
        w.chunk("data", m.bytes.data(), m.bytes.size(), m.gap);
        std::string good;
        for (const size_t t : m.good_in) {
            good += good.empty() ? "" : ",";  // apart: GCC 12 -O3 misreads "," + a temporary
            good += std::to_string(t + 1);
        }
        const std::string verdict = verdict_text(m);
        ++counts[static_cast<int>(m.how)];
        if (m.how != merged_record::verdict::ok && note != nullptr) {
            std::fputs(note_line(c + 1, verdict).c_str(), note);
        }
        std::fprintf(table, "%6zu  %6zu  %6u  %-7s  %s\n", c + 1, m.bytes.size(), m.gap,
                     good.empty() ? "-" : good.c_str(), verdict.c_str());
    }
    others_until(first.chunks.size());
    std::fprintf(table, "%zu records: %zu ok, %zu repaired, %zu ambiguous, %zu bad\n",
                 columns.columns(), counts[0], counts[1], counts[2], counts[3]);
}

}  // namespace

int merge_takes(const merge_request& request) {
    const std::string& out = request.out;
    for (const std::string& take : request.takes) {
        for (const std::string& written : {out, note_path(out)}) {
            if (same_file(take, written)) {
                return fail("the output " + written + " is the take " + take + " itself");
            }
        }
    }
    struct stat st;
    if (!request.force && ::stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return fail(out + " exists; give --force to replace it");
    }
    std::vector<take_image> takes(request.takes.size());
    for (size_t t = 0; t < takes.size(); ++t) {
        const std::string bad = load_take(request.takes[t], takes[t]);
        if (!bad.empty()) {
            return fail(bad);
        }
        if (t > 0) {
            takes[t].chunks = {};  // only the first take's other chunks are written
        }
    }
    std::vector<take_fit> fits;
    progress_line progress{!request.quiet && ::isatty(STDERR_FILENO) != 0};
    const alignment columns = align_takes(
        takes, &fits, [&](size_t t, size_t done, size_t total) { progress(t, done, total); });
    progress.end();
    const std::string strange = not_one_tape(takes, fits);
    if (!strange.empty() && !request.force) {
        return fail(strange + " (give --force to merge them anyway)");
    }
    // A reader of the table that goes away (| head) must not end the merge before its
    // temporary files are committed or removed: the write fails instead, and is reported.
    std::signal(SIGPIPE, SIG_IGN);
    output_file image;
    if (!open_output(image, out)) {
        return fail("cannot write " + out + ": " + std::strerror(errno));
    }
    // The note goes beside a file, not beside a FIFO or a device.
    output_file note;
    if (!image.in_place && !open_output(note, note_path(out))) {
        const int saved = errno;
        discard_output(image);
        return fail("cannot write " + note_path(out) + ": " + std::strerror(saved));
    }
    // The table goes where the image does not.
    FILE* table = same_file(stdout, image.path) ? stderr : stdout;
    image_writer w{image.stream};
    size_t counts[4] = {};
    try {
        write_merge(takes, columns, w, note.stream, table, counts);
    } catch (const std::bad_alloc&) {
        discard_output(image);
        discard_output(note);
        return fail("out of memory writing " + out);
    }
    if (note.stream != nullptr) {
        std::fputs(note_heading(w.size, w.print).c_str(), note.stream);
    }
    if (!w.ok || !finish_output(image)) {
        const int saved = errno;
        discard_output(image);
        discard_output(note);
        return fail("cannot write " + out + ": " + std::strerror(saved));
    }
    if (note.stream != nullptr && !finish_output(note)) {
        return fail("cannot write " + note_path(out) + ": " + std::strerror(errno));
    }
    return counts[2] + counts[3] == 0 ? 0 : 2;
}
