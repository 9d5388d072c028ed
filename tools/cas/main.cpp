// tolvane-cas: lists a cassette image and extracts the files on it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic_listing.h"
#include "cas_files.h"
#include "cli.h"
#include "file_kinds.h"
#include "files/file_identity.h"
#include "image/chunks.h"
#include "merge.h"
#include "text_escape.h"
#include "whole_file.h"

namespace {

const char* const help_text =
    "Usage: tolvane-cas list IMAGE.cas\n"
    "       tolvane-cas extract IMAGE.cas [-o DIR] [--force]\n"
    "       tolvane-cas merge TAKE.cas TAKE.cas ... -o OUT.cas\n"
    "       tolvane-cas basic IMAGE.cas [-o FILE]\n"
    "\n"
    "list     one line per chunk: offset, id, length and what its aux field means; for each\n"
    "         \"data\" chunk whether it is a standard 132-byte record and its checksum verdict;\n"
    "         then the count of records, bad records and files, and the tape's length; then\n"
    "         what each file is: a BASIC program saved with CSAVE or with LIST, a binary load\n"
    "         file (its segments, run and init addresses), a boot tape, or unknown.\n"
    "extract  writes each file on the tape, as the computer's cassette handler reads it back,\n"
    "         to NAME-1.bin, NAME-2.bin ... (NAME from the image's name) in DIR, by default\n"
    "         the current directory. A file with a bad or non-standard record or without an\n"
    "         end record is still written, with a warning. Existing files are not replaced\n"
    "         unless --force is given.\n"
    "\n"
    "basic    prints the BASIC program on the tape as LIST shows it (a tokenized program saved\n"
    "         with CSAVE, or one saved with LIST); ATASCII characters without an ASCII form\n"
    "         are shown as \\xNN. Status 1 when the tape holds no BASIC program.\n"
    "merge    makes one image of several takes of one tape: their records are aligned by\n"
    "         content; each record is taken from a take that holds it with a good checksum,\n"
    "         and where none does, voted on bit by bit and the disputed bits searched (at most\n"
    "         65536 combinations, fewest changes first) for a right checksum: such a record is\n"
    "         \"repaired\", its chosen bits listed. The rest of the image is the first take's.\n"
    "\n"
    "Text from the image is shown with control characters and bytes outside ASCII as \\xNN.\n"
    "Options: -o DIR (--output=DIR), --force, --help, --version; -- ends the options.\n"
    "Exit status: 0 when all is well, 2 when a record or file had a problem, 1 on an error\n"
    "(bad arguments, an unreadable or malformed image, a file that cannot be written).\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "tolvane-cas: %s\n", message.c_str());
    return 1;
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
        std::printf("%6u  %-4s  %6u  ", c.offset, escaped(c.id).c_str(), c.length);
        if (c.id == "FUJI") {
            std::printf("description \"%s\"\n",
                        escaped({reinterpret_cast<const char*>(c.payload.data()), c.payload.size()})
                            .c_str());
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
    const std::vector<tape_file> files = files_in_image(chunks);
    std::printf("%zu record%s, %zu bad, %zu file%s, tape time %.1f s\n", records,
                records == 1 ? "" : "s", bad, files.size(), files.size() == 1 ? "" : "s", seconds);
    bool problems = bad > 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::printf("file %zu: %zu bytes, %s\n", i + 1, files[i].data.size(),
                    describe_file(files[i].data).c_str());
        problems = problems || !files[i].problems.empty();
    }
    return problems ? 2 : 0;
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

struct extract_request {
    std::string image;
    std::string dir;
    bool force = false;
};

int extract_files(const std::vector<cas_chunk>& chunks, const extract_request& x) {
    const std::vector<tape_file> files = files_in_image(chunks);
    if (files.empty()) {
        std::fprintf(stderr, "tolvane-cas: %s: no records on the tape\n", x.image.c_str());
        return 2;
    }
    std::vector<std::string> paths;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = image_stem(x.image) + "-" + std::to_string(i + 1) + ".bin";
        paths.push_back(x.dir.empty() ? name : x.dir + "/" + name);
        if (same_file(x.image, paths.back())) {
            return fail("the output " + paths.back() + " is the image " + x.image + " itself");
        }
        struct stat st;
        if (!x.force && ::lstat(paths.back().c_str(), &st) == 0) {
            return fail(paths.back() + " exists; give --force to replace it");
        }
    }
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!write_whole_file(paths[i], files[i].data)) {
            return fail("cannot write " + paths[i] + ": " + std::strerror(errno));
        }
        std::printf("%s: %zu bytes\n", paths[i].c_str(), files[i].data.size());
        for (const std::string& problem : files[i].problems) {
            std::fprintf(stderr, "tolvane-cas: %s: %s\n", paths[i].c_str(), problem.c_str());
            status = 2;
        }
    }
    return status;
}

struct cas_request {
    std::string command;
    extract_request extract;
    std::vector<std::string> takes;  // merge
    bool help = false;
    bool version = false;
};

enum option_id { opt_force = 256, opt_help, opt_version };

const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, opt_force},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// "list IMAGE" or "extract IMAGE [-o DIR] [--force]", options anywhere. Returns an empty
// string, or what is wrong.
std::string parse_arguments(int argc, char** argv, cas_request& r) {
    opterr = 0;
    optind = 1;
    int id = 0;
    while ((id = getopt_long(argc, argv, ":ho:", long_options, nullptr)) != -1) {
        if (id == 'h' || id == opt_help) {
            r.help = true;
            return "";
        }
        if (id == opt_version) {
            r.version = true;
            return "";
        }
        if (id == 'o') {
            r.extract.dir = optarg;
        } else if (id == opt_force) {
            r.extract.force = true;
        } else {
            return getopt_problem(id, argv);
        }
    }
    const std::vector<std::string> words(argv + optind, argv + argc);
    if (words.size() == 2 && words[0] == "basic" && !r.extract.force) {
        r.command = "basic";
        r.extract.image = words[1];
        return "";
    }
    if (words.size() >= 3 && words[0] == "merge" && !r.extract.dir.empty() && !r.extract.force) {
        r.command = "merge";
        r.takes.assign(words.begin() + 1, words.end());
        return "";
    }
    const bool list = words.size() == 2 && words[0] == "list";
    const bool extract = words.size() == 2 && words[0] == "extract";
    const bool extract_options = !r.extract.dir.empty() || r.extract.force;
    if (!(list && !extract_options) && !extract) {
        return "expected list IMAGE.cas, extract IMAGE.cas [-o DIR] [--force], merge TAKE.cas "
               "TAKE.cas ... -o OUT.cas or basic IMAGE.cas [-o FILE] (see --help)";
    }
    r.command = words[0];
    r.extract.image = words[1];
    return "";
}

}  // namespace

// Reads and checks an image; an empty string, or the message to fail with.
std::string load_image(const std::string& path, std::vector<cas_chunk>& chunks) {
    std::vector<uint8_t> bytes;
    const std::string unreadable = read_whole_file(path, bytes);
    if (!unreadable.empty()) {
        return "cannot read " + path + ": " + unreadable;
    }
    const std::string bad = parse_cas(bytes, chunks);
    return bad.empty() ? "" : path + ": " + bad;
}

int merge_takes(const std::vector<std::string>& paths, const std::string& out) {
    std::vector<std::vector<cas_chunk>> takes(paths.size());
    for (size_t t = 0; t < paths.size(); ++t) {
        if (same_file(paths[t], out)) {
            return fail("the output " + out + " is the take " + paths[t] + " itself");
        }
        const std::string bad = load_image(paths[t], takes[t]);
        if (!bad.empty()) {
            return fail(bad);
        }
    }
    std::vector<merged_record> records;
    for (const aligned_record& copies : align_takes(takes)) {
        records.push_back(merge_record(copies));
    }
    std::printf("record  length  gap ms  good in  verdict\n");
    size_t ok = 0, repaired = 0, bad = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const merged_record& m = records[i];
        std::string good;
        for (const size_t t : m.good_in) {
            if (!good.empty()) {
                good += ',';
            }
            good += std::to_string(t + 1);
        }
        std::string verdict = "ok";
        if (m.how == merged_record::verdict::repaired) {
            verdict = "repaired (bits";
            for (const std::string& c : m.chosen) {
                verdict += " " + c;
            }
            verdict += ")";
        } else if (m.how == merged_record::verdict::bad) {
            verdict = "bad";
        }
        (m.how == merged_record::verdict::ok         ? ok
         : m.how == merged_record::verdict::repaired ? repaired
                                                     : bad)++;
        std::printf("%6zu  %6zu  %6u  %-7s  %s\n", i + 1, m.bytes.size(), m.gap,
                    good.empty() ? "-" : good.c_str(), verdict.c_str());
    }
    std::printf("%zu records: %zu ok, %zu repaired, %zu bad\n", records.size(), ok, repaired, bad);
    if (!write_whole_file(out, merged_image(takes[0], records))) {
        return fail("cannot write " + out + ": " + std::strerror(errno));
    }
    return bad == 0 ? 0 : 2;
}

// The BASIC program on the tape (its first file that is one) as its LIST text, on standard
// output or into `out`.
int list_program(const std::string& image, const std::string& out) {
    std::vector<cas_chunk> chunks;
    const std::string bad = load_image(image, chunks);
    if (!bad.empty()) {
        return fail(bad);
    }
    if (!out.empty() && same_file(image, out)) {
        return fail("the output " + out + " is the image " + image + " itself");
    }
    std::string text, why = "there is no file on the tape";
    for (const tape_file& f : files_in_image(chunks)) {
        if (basic_listing(f.data, text, why)) {
            if (out.empty()) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                return 0;
            }
            if (!write_whole_file(out, {text.begin(), text.end()})) {
                return fail("cannot write " + out + ": " + std::strerror(errno));
            }
            return 0;
        }
    }
    return fail(image + ": no BASIC program: " + why);
}

int main(int argc, char** argv) {
    cas_request r;
    const std::string problem = parse_arguments(argc, argv, r);
    if (r.help) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (r.version) {
        print_version("tolvane-cas");
        return 0;
    }
    if (!problem.empty()) {
        return fail(problem);
    }
    if (r.command == "merge") {
        return merge_takes(r.takes, r.extract.dir);
    }
    if (r.command == "basic") {
        return list_program(r.extract.image, r.extract.dir);
    }
    std::vector<cas_chunk> chunks;
    const std::string bad = load_image(r.extract.image, chunks);
    if (!bad.empty()) {
        return fail(bad);
    }
    return r.command == "list" ? list_image(chunks) : extract_files(chunks, r.extract);
}
