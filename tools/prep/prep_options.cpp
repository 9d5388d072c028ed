// tolvane-prep's command line: its help text and the request it makes.
#include <cctype>
#include <string>
#include <vector>

#include "existing_output.h"
#include "files/file_identity.h"
#include "numbers.h"
#include "prep_request.h"

// Turns the command line into a prep_request and refuses combinations that cannot be carried out.
// parse_arguments reads the options one by one into the request, checking each value as it comes,
// and stops at the first bad one. The paths are sorted afterwards by take_paths, because what they
// may be depends on the options: a lone input is enough with a report or a JSON outcome, and
// filtering rules out an image. A problem travels back as text, an empty text meaning none. Apart
// from looking at the files the paths name, nothing is done here.
const char* const prep_help_text =
    "Usage: tolvane-prep [options] IN [OUT.wav] [OUT.cas]\n"
    "       tolvane-prep [options] IN --report PAGE.html | --json FILE\n"
    "\n"
    "Restores a recording of an Atari cassette for tolvane. Reads any format libsndfile reads\n"
    "(WAV, FLAC, Ogg/Vorbis, AIFF ...; any rate, any number of channels), demodulates the\n"
    "tape's FSK (matched filters for both tones, bits decided on the tones' phase where it\n"
    "holds, each record's bit clock from its sync bytes, the tape's speed and wow followed\n"
    "throughout) and writes the tape anew: clean tones at the nominal speed, records at their\n"
    "own baud, leaders and gaps at their length on the tape, as 8-bit mono WAV. Stretches that\n"
    "are not the tape's signal become silence.\n"
    "With OUT.cas it writes the tape image itself: a data chunk for every record (good or bad)\n"
    "with its gap, baud chunks where a record's baud differs, and an fsk chunk (the tones' runs)\n"
    "for every stretch of tape signal that holds no standard record. Give both to get both.\n"
    "IN - reads standard input as it comes (a WAV stream of unknown length, as arecord or sox\n"
    "write one), tells each record as it is found and writes the outputs when it ends.\n"
    "OUT may be a FIFO or /dev/stdout; it is never IN itself. An existing file is not replaced\n"
    "unless --force is given. Samples that are no numbers, infinite or beyond 4 times full\n"
    "scale (a floating-point file's glitches) are taken as silence, counted and told.\n"
    "\n"
    "  --channel C    left, right, mix, or a channel number from 1 to 1024; by default the\n"
    "                 channel on which the most records are found\n"
    "  --speed F      the tape's speed, 0.5 to 2, not measured: 1.03 when it played 3 % fast\n"
    "  --no-speed     take the speed as 1 throughout\n"
    "  --rate HZ      44100 (default) or 22050\n"
    "  --filter-only  only filter, level and correct the speed, without demodulating: for\n"
    "                 signals that are not the standard FSK (turbo loaders)\n"
    "  --report PAGE  also write a page (one HTML file) that shows the whole tape: its records\n"
    "                 and their checksums, the level, the speed, a table of the records and a\n"
    "                 close view of each bad record's weakest bits; OUT.wav may then be left out\n"
    "  --close-views  in the report, a close view of every record, not only of the bad ones\n"
    "  --description TEXT  the image's description (its first 80 characters)\n"
    "  --json FILE    also write what was found, for programs: the format, channel, speed,\n"
    "                 SNR, every record and every stretch without a record, the verdict\n"
    "                 (FILE - for standard output); OUT may then be left out\n"
    "  --jobs N       threads a long recording is restored on, in pieces, 1 to 256 (default:\n"
    "                 the number of cores); the records found are the same\n"
    "  -f, --force    replace OUT and PAGE.html when they exist\n"
    "  --help         this text\n"
    "  --version      the program's version\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Exit status: 0 done, every record found has a good checksum; 1 bad arguments,\n"
    "unreadable input or an output that cannot be written (nothing written); 2 done, but some\n"
    "records have bad checksums, or no records were found.\n"
    "\n"
    "Example:\n"
    "  tolvane-prep side-a.flac side-a.wav && tolvane side-a.wav \"Side A\"\n"
    "  arecord -f S16_LE -r 48000 -c 2 -t wav | tolvane-prep - side-a.cas\n";

namespace {

constexpr uint32_t max_channel = 1024;  // libsndfile's own limit
constexpr uint32_t max_jobs = 256;

// OUT's kind follows its extension: a tape image (.cas) or a recording (anything else).
bool names_image(const std::string& path) {
    // Without this test a shorter name would make size() - 4 wrap round to a huge position and
    // substr would throw. The bare name ".cas" has exactly four characters and counts as an image.
    if (path.size() < 4) {
        return false;
    }
    std::string ext = path.substr(path.size() - 4);
    for (char& ch : ext) {
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 127 in a UTF-8 name, hence the cast to unsigned char. "SIDE.CAS" gives ".cas" and is an
        // image like "side.cas".
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return ext == ".cas";
}

// The ids start at 256, above every value of an unsigned char, so that a long option can never be
// mistaken for a short one such as 'f' in the switch of parse_arguments.
enum option_id {
    opt_channel = 256,
    opt_speed,
    opt_no_speed,
    opt_rate,
    opt_filter_only,
    opt_report,
    opt_close_views,
    opt_description,
    opt_json,
    opt_jobs,
    opt_force
};

// The row of nulls ends the table and must stay last. A new option needs its id in option_id, a
// row here, a case in parse_arguments and a line in the help text. help and version carry ids that
// are not in option_id and have no case in that switch.
const option long_options[] = {
    {"channel", required_argument, nullptr, opt_channel},
    {"speed", required_argument, nullptr, opt_speed},
    {"no-speed", no_argument, nullptr, opt_no_speed},
    {"rate", required_argument, nullptr, opt_rate},
    {"filter-only", no_argument, nullptr, opt_filter_only},
    {"report", required_argument, nullptr, opt_report},
    {"close-views", no_argument, nullptr, opt_close_views},
    {"description", required_argument, nullptr, opt_description},
    {"json", required_argument, nullptr, opt_json},
    {"jobs", required_argument, nullptr, opt_jobs},
    {"force", no_argument, nullptr, opt_force},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// The input and the outputs, each output's kind from its name, and the options that go
// together; returns an empty string, or what is wrong.
std::string take_paths(const std::vector<std::string>& paths, prep_request& r) {
    // With a report or the outcome, the restored recording and the image may be left out.
    if (paths.empty() || paths.size() > 3 ||
        (paths.size() == 1 && r.report.empty() && r.json.empty())) {
        // Three paths are the most that can make sense: the input, one recording and one image. A
        // lone input passes only when --report or --json gives the run something to write.
        return "expected IN OUT.wav, IN OUT.cas, or IN --report PAGE.html (see --help)";
    }
    // Speed 0 stands for "not given". It cannot come from the command line, since --speed takes
    // nothing below 0.5.
    if (r.no_speed && r.speed != 0) {
        return "--speed and --no-speed exclude each other";
    }
    if (r.filter_only && (!r.report.empty() || !r.json.empty())) {
        return "--report and --json show what the restorer found: they do not go with "
               "--filter-only";
    }
    r.in = paths[0];
    // Each output's kind follows its name: one recording and one image at most.
    for (size_t i = 1; i < paths.size(); ++i) {
        // kind refers to the request's own field, so an empty field means this kind is still free
        // and the assignment below fills it. "a.wav b.cas" fills out and image in either order;
        // "a.wav b.flac" stops at the second name, as both count as recordings. A name without
        // .cas, such as /dev/stdout, is a recording too.
        std::string& kind = names_image(paths[i]) ? r.image : r.out;
        if (!kind.empty()) {
            return "two " + std::string(&kind == &r.image ? "images" : "recordings") +
                   " to write: " + kind + " and " + paths[i];
        }
        kind = paths[i];
    }
    // This has to wait for the loop above, which decides whether a path is an image.
    if (r.filter_only && !r.image.empty()) {
        return "--filter-only writes a recording, not an image: OUT must be a .wav";
    }
    // Outputs that were not asked for stay in the list as empty strings, so each use below has to
    // skip them.
    const std::vector<std::string> outs{r.out, r.image, r.report, r.json};
    for (size_t i = 0; i < outs.size(); ++i) {
        // An output that is the input would destroy the recording while it is being read. This and
        // the next comparison come before the look at r.force, so --force does not lift them.
        if (!outs[i].empty() && same_file(r.in, outs[i])) {
            return "the output " + outs[i] + " is the input " + r.in + " itself";
        }
        // Starting k after i compares each pair once: four outputs make six pairs.
        for (size_t k = i + 1; k < outs.size(); ++k) {
            if (!outs[i].empty() && !outs[k].empty() && same_file(outs[i], outs[k])) {
                return "the outputs " + outs[i] + " and " + outs[k] + " are one file";
            }
        }
    }
    // --force lifts this check alone. It comes last, so a user is not told to add --force to a
    // command that would be refused anyway.
    for (const std::string& out : outs) {
        if (!r.force && !out.empty() && replaces_existing_file(out)) {
            return out + " exists; give --force to replace it";
        }
    }
    return "";
}

// The request the command line makes; what is wrong with it, if anything.
}  // namespace

// Fills r as it goes, so after a problem r may be half filled and must not be used. Fields whose
// option is absent keep the defaults of prep_request, and an option given twice keeps its last
// value.
command_line parse_arguments(int argc, char** argv, prep_request& r) {
    option_reader o(argc, argv, "f", long_options);
    while (o.next()) {
        // Both are fresh for each option, so a number or a message from one cannot leak into the
        // next.
        uint32_t n = 0;
        std::string bad;
        switch (o.id) {
            case opt_no_speed:
                r.no_speed = true;
                break;
            case opt_filter_only:
                r.filter_only = true;
                break;
            case opt_report:
                r.report = o.value;
                break;
            case opt_close_views:
                r.close_views = true;
                break;
            case opt_description:
                r.description = o.value;
                break;
            case opt_json:
                // The dash becomes a real path here, so that the checks in take_paths and the
                // opening in restore() treat standard output like any other file name.
                r.json = std::string(o.value) == "-" ? "/dev/stdout" : o.value;
                break;
            case 'f':
            case opt_force:
                r.force = true;
                break;
            case opt_channel:
                r.channel = o.value;
                // The words are tried first and only what is left is parsed as a number, counted
                // from 1. Whether the recording has that channel is not known yet; sources_of
                // checks it once the file is open. sources_of also relies on this test and does
                // not check the text again.
                if (r.channel != "auto" && r.channel != "left" && r.channel != "right" &&
                    r.channel != "mix" &&
                    !(parse_count(r.channel, n) && n >= 1 && n <= max_channel)) {
                    bad = bad_value("channel", o.value,
                                    "auto, left, right, mix or a number from 1 to " +
                                        std::to_string(max_channel));
                }
                break;
            case opt_speed:
                // The value goes straight into r.speed and the message, if there is one, comes
                // back. The lower limit of 0.5 keeps 0 free to mean "measure".
                bad = number_option("speed", o.value, 0.5, 2, r.speed);
                break;
            case opt_jobs:
                // Zero is refused because the work needs at least one thread. parse_count has to
                // come first, as n is only meaningful once it has succeeded.
                if (!parse_count(o.value, n) || n < 1 || n > max_jobs) {
                    bad = bad_value("jobs", o.value,
                                    "a number from 1 to " + std::to_string(max_jobs));
                }
                r.jobs = n;
                break;
            case opt_rate:
                if (!parse_count(o.value, n) || (n != 44100 && n != 22050)) {
                    bad = bad_value("rate", o.value, "44100 or 22050");
                }
                r.rate = n;
                break;
            default:
                break;
        }
        if (!bad.empty()) {
            // The first bad value ends the reading, before the paths are looked at.
            return {.problem = bad};
        }
    }
    // A line the reader has already settled is returned as it stands, without asking for paths.
    // Otherwise take_paths runs now that every option is in r, and its empty text becomes a
    // problem that is empty, meaning the request can be carried out.
    return o.line.settled() ? o.line : command_line{.problem = take_paths(o.operands(), r)};
}
