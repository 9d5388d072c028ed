// The companions' shared option handling: a bad option is named as the user typed it, also
// inside a cluster of short options and with a value attached.
#include <gtest/gtest.h>

#include "run_program.h"
#include "test_files.h"

namespace {

// Gives each companion program one bad option and checks status 1 and a message that names the
// option alone, without the letters or value attached to it. The message must also come before any
// file is touched.
TEST(CompanionOptions, ABadOptionIsNamedAsTyped) {
    temp_dir dir;
    struct bad {
        std::string program;
        std::vector<std::string> args;
        std::string err;
    };
    // In "-s.wav" only the first letter is named, and in "-xh" the unknown x is reported before h
    // is considered. A known option can fail too, by lacking its value or being given one it does
    // not take.
    for (const bad& b : std::vector<bad>{
             {"tolvane-prep", {"-s.wav", "out.wav"}, "unknown option -s"},
             {"tolvane-prep", {"--no-speed", "-s.wav", "out.wav"}, "unknown option -s"},
             {"tolvane-prep", {"--report=p.html", "-xh", "in.wav"}, "unknown option -x"},
             {"tolvane-prep", {"--no-speed=1", "in.wav", "out.wav"}, "--no-speed takes no value"},
             {"tolvane-prep", {"--frob=2", "in.wav", "out.wav"}, "unknown option --frob"},
             {"tolvane-encode", {"--leader=1", "-z", "d.bin", "x.wav"}, "unknown option -z"},
             {"tolvane-cas", {"list", "-zo", "x.cas"}, "unknown option -z"},
             {"tolvane-cas", {"extract", "x.cas", "-o"}, "-o needs a value"},
             {"tolvane-batch", {"--force", "-k.flac", "-o", "out"}, "unknown option -k"},
             {"tolvane-batch", {"tapes", "--output"}, "--output needs a value"},
             {"tolvane-batch", {"tapes", "-o", "out", "-j"}, "-j needs a value"},
         }) {
        const run_result r = run_program(tool_binary(b.program), b.args, dir.path.string());
        EXPECT_EQ(r.status, 1) << b.program << " " << b.args[0];
        EXPECT_EQ(r.err, b.program + ": " + b.err + " (see --help)\n") << b.args[0];
    }
    // None of the named inputs exist, and no output or directory was made on the way to the error.
    EXPECT_TRUE(list_dir(dir.path).empty());
}

}  // namespace
