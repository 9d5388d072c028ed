// tolvane-batch's command line: its help text and the request it makes.
#include <algorithm>
#include <string>
#include <thread>

#include "batch_request.h"
#include "converter_arguments.h"
#include "numbers.h"

// Turns the command line into a batch_request and holds the usage text that describes it. The
// options are read one at a time into r.options, later ones overwriting earlier ones, then the
// operands become r.inputs, and last the request is checked as a whole. The first problem met ends
// the reading and comes back as the result's problem; an empty problem means none was found. The
// request is filled along the way, so after a problem it may be half made. A new option needs a
// row in the table, a case in the switch and a line in this text.
const char* const batch_help_text =
    "Usage: tolvane-batch [options] RECORDING|DIR ... -o OUTDIR\n"
    "\n"
    "Restores and converts every recording: the files named, and in each directory named\n"
    "(and below it) every sound file. For each it runs tolvane-prep, into a place of its own\n"
    "under OUTDIR: NAME.cas (the tape image, straight from the restorer), NAME.hex (its\n"
    "listing), NAME.html (the report page), NAME.json (what was found, which the batch reads)\n"
    "and NAME.wav (the restored recording). The place is the recording's path under the directory\n"
    "named (or its file name) without its extension; recordings that would share one keep\n"
    "their extensions (x/tape.flac/, x/tape.wav/), and a name found under two inputs gets a\n"
    "number (side/, side-2/). OUTDIR is passed over where it lies inside an input.\n"
    "\n"
    "A line on standard output tells of each recording as it is done, and on a terminal a\n"
    "line on standard error shows how many are done and which are under way. OUTDIR/summary.csv\n"
    "and OUTDIR/index.html list them all, and are written anew after every recording. A\n"
    "recording whose name holds a line break is not converted (its row says why).\n"
    "\n"
    "A recording whose outputs are all there and newer than it is skipped, so a batch that was\n"
    "interrupted (Ctrl-C) goes on where it stopped when run again.\n"
    "\n"
    "  -o, --output DIR     where the outputs go (required)\n"
    "  -j, --jobs N         recordings at once, 1 to 1024 (default: the number of cores)\n"
    "  --no-keep-wav        do not keep the restored recordings\n"
    "  --description TEXT   the description stored in every image (default: each recording's\n"
    "                       name); one that tolvane would read as a switch (/d, --help) is\n"
    "                       refused\n"
    "  --force              redo every recording, also those done before\n"
    "  --quiet              no progress line, and a line only for recordings with problems\n"
    "  --help               this text\n"
    "  --version            the program's version\n"
    "\n"
    "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
    "Exit status: 0 every record of every recording is good; 1 bad arguments; 2 some records\n"
    "are bad, a recording held none, or some recordings failed (each named with its reason);\n"
    "130 interrupted (SIGINT, SIGTERM or SIGHUP; the programs running are stopped).\n";

namespace {

// Numbered from 256, above any character, so that an option without a short letter cannot be taken
// for 'o' or 'j' in the switch.
enum option_id { opt_no_keep_wav = 256, opt_description, opt_force, opt_quiet };

// Rows for getopt_long, which needs the all-zero row to find the end. --output and --jobs give the
// letters of their short forms, so both spellings reach the same case.
const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"no-keep-wav", no_argument, nullptr, opt_no_keep_wav},
    {"description", required_argument, nullptr, opt_description},
    {"force", no_argument, nullptr, opt_force},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"help", no_argument, nullptr, option_help},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// Why the description given cannot be handed to tolvane, if it cannot.
std::string description_problem(const std::string& text) {
    // An empty description passes both checks, and run_jobs then uses the job's own. "/d" is
    // refused because no second slash follows it.
    if (converter_switch(text)) {
        return "the description \"" + text +
               "\" would be read by tolvane as a switch; begin it otherwise";
    }
    // hex_listing writes the description as one line of its own, so a break inside it would look
    // like the start of a record.
    if (text.find('\n') != std::string::npos) {
        return "the description holds a line break, which the listing cannot hold";
    }
    return "";
}

}  // namespace

// The request the command line makes; what is wrong with it, if anything.
command_line parse_arguments(int argc, char** argv, batch_request& r) {
    batch_options& o = r.options;
    // hardware_concurrency may return 0 when the number of cores is not known; with 0 run_jobs
    // would never start a program.
    o.parallel = std::max(1u, std::thread::hardware_concurrency());
    option_reader options(argc, argv, "o:j:", long_options);
    while (options.next()) {
        const char* value = options.value;
        std::string bad;
        switch (options.id) {
            case 'o':
                o.out_dir = value;
                break;
            case 'j':
                // The value goes straight into o.parallel, and what count_option returns is the
                // problem, empty when the count is accepted.
                bad = count_option("jobs", value, 1, 1024, o.parallel);
                break;
            case opt_no_keep_wav:
                o.keep_wav = false;
                break;
            case opt_description:
                o.description = value;
                break;
            case opt_force:
                o.force = true;
                break;
            case opt_quiet:
                o.quiet = true;
                break;
            default:
                break;
        }
        if (!bad.empty()) {
            return {.problem = bad};
        }
    }
    // Looked at before the operands, so that a command line the reader has settled is returned as
    // it stands, even with no recording and no OUTDIR.
    if (options.line.settled()) {
        return options.line;
    }
    r.inputs = options.operands();
    // An OUTDIR given as an empty string is refused like one left out.
    if (r.inputs.empty() || o.out_dir.empty()) {
        return {.problem = "expected RECORDING|DIR ... -o OUTDIR (see --help)"};
    }
    // The description is checked last, so a missing input or OUTDIR is reported first.
    return {.problem = description_problem(o.description)};
}
