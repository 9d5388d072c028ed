// tolvane-cas: lists a cassette image and extracts the files on it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cas_files.h"
#include "cas_image.h"
#include "wav_file.h"

namespace {

const char* const help_text =
    "Usage: tolvane-cas list IMAGE.cas\n"
    "       tolvane-cas extract IMAGE.cas [-o DIR]\n"
    "\n"
    "list     one line per chunk: offset, id, length and what its aux field means; for each\n"
    "         \"data\" chunk whether it is a standard 132-byte record and its checksum verdict;\n"
    "         then the count of records, bad records and files, and the tape's length.\n"
    "extract  writes each file on the tape, as the computer's cassette handler reads it back,\n"
    "         to NAME-1.bin, NAME-2.bin ... (NAME from the image's name) in DIR, by default\n"
    "         the current directory. A file with a bad or non-standard record or without an\n"
    "         end record is still written, with a warning.\n"
    "\n"
    "Exit status: 0 when all is well, 2 when a record or file had a problem, 1 on an error.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "tolvane-cas: %s\n", message.c_str());
    return 1;
}

// A description is shown as text; control characters (a terminal would act on them) as '?'.
std::string printable(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        text += b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b);
    }
    return text;
}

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

int list_image(const std::vector<cas_chunk>& chunks) {
    std::printf("offset  id    length  aux\n");
    uint32_t baud = 600;
    double seconds = 0;
    size_t records = 0;
    size_t bad = 0;
    for (const cas_chunk& c : chunks) {
        std::printf("%6u  %-4s  %6u  ", c.offset, printable({c.id.begin(), c.id.end()}).c_str(),
                    c.length);
        if (c.id == "FUJI") {
            std::printf("description \"%s\"\n", printable(c.payload).c_str());
        } else if (c.id == "baud") {
            baud = c.aux != 0 ? c.aux : 600;
            std::printf("%u baud\n", c.aux);
        } else if (c.id == "data") {
            const record_info info = classify_record(c.payload);
            ++records;
            bad += info.checksum_ok ? 0 : 1;
            seconds += c.aux / 1000.0 + c.length * 10.0 / baud;
            std::printf("gap %u ms, %s, checksum %s\n", c.aux, kind_name(info.kind),
                        info.checksum_ok ? "ok" : "bad");
        } else {
            std::printf("aux %u\n", c.aux);
        }
    }
    const size_t files = files_in_image(chunks).size();
    std::printf("%zu record%s, %zu bad, %zu file%s, tape time %.1f s\n", records,
                records == 1 ? "" : "s", bad, files, files == 1 ? "" : "s", seconds);
    return 0;
}

// The image's file name without its directory and extension.
std::string image_stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name.empty() ? "tape" : name;
}

int extract_files(const std::vector<cas_chunk>& chunks, const std::string& image,
                  const std::string& dir) {
    const std::vector<tape_file> files = files_in_image(chunks);
    int status = 0;
    if (files.empty()) {
        std::fprintf(stderr, "tolvane-cas: %s: no records on the tape\n", image.c_str());
        return 2;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = image_stem(image) + "-" + std::to_string(i + 1) + ".bin";
        const std::string path = dir.empty() ? name : dir + "/" + name;
        if (!write_file_atomically(path, files[i].data)) {
            return fail("cannot write " + path + ": " + std::strerror(errno));
        }
        std::printf("%s: %zu bytes\n", path.c_str(), files[i].data.size());
        for (const std::string& problem : files[i].problems) {
            std::fprintf(stderr, "tolvane-cas: %s: %s\n", name.c_str(), problem.c_str());
            status = 2;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(help_text, stdout);
        return 0;
    }
    const bool list = args.size() == 2 && args[0] == "list";
    const bool extract = !args.empty() && args[0] == "extract" &&
                         (args.size() == 2 || (args.size() == 4 && args[2] == "-o"));
    if (!list && !extract) {
        return fail("expected list IMAGE.cas or extract IMAGE.cas [-o DIR] (see --help)");
    }
    std::vector<uint8_t> bytes;
    if (!read_whole_file(args[1], bytes)) {
        return fail("cannot read " + args[1] + ": " + std::strerror(errno));
    }
    std::vector<cas_chunk> chunks;
    const std::string problem = parse_cas(bytes, chunks);
    if (!problem.empty()) {
        return fail(args[1] + ": " + problem);
    }
    return list ? list_image(chunks)
                : extract_files(chunks, args[1], args.size() == 4 ? args[3] : "");
}
