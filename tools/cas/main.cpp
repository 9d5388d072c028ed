// tolvane-cas: lists a cassette image, extracts the files on it, merges takes of one tape and
// lists the BASIC program on it.
#include <string>
#include <vector>

#include "commands.h"
#include "companion.h"
#include "merge.h"

namespace {

// The options shown for each command are the ones parse_arguments lets through for it, and its
// error message repeats the same forms; a change to one needs the other two.
const char* const help_text =
    "Usage: tolvane-cas list IMAGE.cas\n"
    "       tolvane-cas extract IMAGE.cas [-o DIR] [--force]\n"
    "       tolvane-cas merge TAKE.cas TAKE.cas ... -o OUT.cas [--force] [--quiet]\n"
    "       tolvane-cas basic IMAGE.cas [-o FILE] [--force] [--atascii]\n"
    "\n"
    "list     one line per chunk: offset, id, length and what its aux field means; for each\n"
    "         \"data\" chunk whether it is a standard 132-byte record and its checksum verdict\n"
    "         (and what a merge made of it, from IMAGE.cas.merge.txt beside it); for each\n"
    "         \"fsk \" chunk its gap, the number of signal durations and their sum; then the\n"
    "         count of records, bad records and files, and the tape's length; then what each\n"
    "         file is: a BASIC program saved with CSAVE or with LIST, a binary load file (its\n"
    "         segments, run and init addresses), a boot tape, or unknown.\n"
    "extract  writes each file on the tape, as the computer's cassette handler reads it back,\n"
    "         to NAME-1.bin, NAME-2.bin ... (NAME from the image's name) in DIR, by default\n"
    "         the current directory. A file with a bad or non-standard record or without an\n"
    "         end record is still written, with a warning.\n"
    "merge    makes one image of several takes of one tape: their records are aligned by\n"
    "         content; each record is taken from a take that holds it with a good checksum;\n"
    "         where none does, the copies are voted on bit by bit and every combination of\n"
    "         the bits they disagree on (up to 16 bits) is tried: only when exactly one has a\n"
    "         right checksum is the record \"repaired\" with it; when several have, it stays\n"
    "         \"ambiguous\", when none has, \"bad\". Takes whose good records differ in one "
    "place,\n"
    "         or that share too few records, are refused unless --force is given. The\n"
    "         description, baud and \"fsk \" chunks are the first take's. A note of the\n"
    "         records repaired, ambiguous or bad goes to OUT.cas.merge.txt. Progress is shown\n"
    "         on a terminal unless --quiet.\n"
    "basic    prints the BASIC program on the tape as LIST shows it (a tokenized program saved\n"
    "         with CSAVE, or one saved with LIST); ATASCII characters without an ASCII form\n"
    "         are shown as \\xNN, or with --atascii the bytes as they are, lines ending in\n"
    "         0x9B as LIST \"C:\" writes them. A damaged program is listed as far as it can\n"
    "         be, its damage named on standard error. Status 1 when the tape holds no BASIC\n"
    "         program.\n"
    "\n"
    "Existing files are not replaced unless --force (-f) is given.\n"
    "Text from the image is shown with control characters and bytes outside ASCII as \\xNN.\n"
    "Options: -o DIR|FILE (--output=...), -f (--force), -q (--quiet), --atascii, --help,\n"
    "--version; -- ends the options.\n"
    "Exit status: 0 when all is well, 2 when a record or file had a problem (bad, ambiguous,\n"
    "damaged), 1 on an error (bad arguments, an unreadable or malformed image, takes of\n"
    "different tapes, a file or standard output that cannot be written).\n";

// Filled by parse_arguments and read by run. The inputs hold the operands after the command, and
// an empty out means that no output was named.
struct cas_request {
    std::string command;
    std::vector<std::string> inputs;
    std::string out;
    bool force = false;
    bool quiet = false;
    bool atascii = false;
};

// The number starts above the range of a character, so the option, which has no short letter,
// cannot be mistaken for one such as 'f'.
enum option_id { opt_atascii = 256 };

// The long forms give the same letters as the short ones, so --force and -f meet in one branch of
// parse_arguments. The entry of zeros ends the table and must stay last.
const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"atascii", no_argument, nullptr, opt_atascii},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// The command, its inputs and options, options anywhere.
command_line parse_arguments(int argc, char** argv, cas_request& r) {
    // The colon after o makes -o take a value; f and q take none.
    option_reader o(argc, argv, "fqo:", long_options);
    while (o.next()) {
        if (o.id == 'o') {
            r.out = o.value;
        } else if (o.id == 'f') {
            r.force = true;
        } else if (o.id == 'q') {
            r.quiet = true;
        } else if (o.id == opt_atascii) {
            r.atascii = true;
        }
    }
    // A line the reader has already settled goes back as it is, before the operands are looked at,
    // so the check of the command's form below does not apply to it.
    if (o.line.settled()) {
        return o.line;
    }
    const std::vector<std::string> words = o.operands();
    const std::string command = words.empty() ? "" : words[0];
    // The command itself is one of the words, so two words mean one input, and merge's three mean
    // at least two takes.
    const bool one = words.size() == 2;
    // An option that a command has no use for is refused, not ignored: list with --force fails,
    // and so does extract with --quiet. An unknown command, or none, matches no row and ends in
    // the same message. As only an empty out is tested, -o with an empty value counts as not
    // given, which merge refuses.
    const bool fits =
        (command == "list" && one && r.out.empty() && !r.force && !r.quiet && !r.atascii) ||
        (command == "extract" && one && !r.quiet && !r.atascii) ||
        (command == "basic" && one && !r.quiet) ||
        (command == "merge" && words.size() >= 3 && !r.out.empty() && !r.atascii);
    if (!fits) {
        return {.problem =
                    "expected list IMAGE.cas, extract IMAGE.cas [-o DIR] [--force], merge "
                    "TAKE.cas TAKE.cas ... -o OUT.cas [--force] [--quiet] or basic "
                    "IMAGE.cas [-o FILE] [--force] [--atascii] (see --help)"};
    }
    r.command = command;
    // Each accepted form has at least two words, so begin() + 1 is valid and inputs is never
    // empty; run relies on that when it takes inputs[0].
    r.inputs.assign(words.begin() + 1, words.end());
    return {};
}

int run(const cas_request& r) {
    if (r.command == "merge") {
        // The requests are filled by position, so the values must follow the order of the fields
        // in each struct: force and quiet, or force and atascii, could be swapped without a word
        // from the compiler.
        return merge_takes({r.inputs, r.out, r.force, r.quiet});
    }
    if (r.command == "basic") {
        return basic_command({r.inputs[0], r.out, r.force, r.atascii});
    }
    if (r.command == "extract") {
        return extract_command({r.inputs[0], r.out, r.force});
    }
    // Only list is left here, because parse_arguments lets no other command through. A new command
    // needs a row there and a branch above, or it would be run as list.
    return list_command(r.inputs[0]);
}

}  // namespace

int main(int argc, char** argv) {
    // run_companion is given both steps as functions: parse_arguments fills the cas_request that
    // run then takes, and its result becomes the exit status.
    return run_companion({"tolvane-cas", help_text, true}, argc, argv, parse_arguments, run);
}
