// The command line, end to end: switches, file names, descriptions and output names.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver/command_line.h"
#include "driver/run_inputs.h"
#include "memory_conversion.h"
#include "run_program.h"
#include "test_files.h"
#include "transcripts.h"
#include "wav_builder.h"

namespace {

// Runs the tolvane program on small files in temporary directories and checks status, messages and
// the exact set of files left behind; path recognition and the usage text are also tested by
// direct calls. Most cases use this wave header without samples, so a successful run decodes
// nothing and what remains is the effect of the command line itself. Arguments are handled in
// order, which decides whether a missing file or the usage is reported first. Messages show the
// wave file's name in capitals, while the files keep the case as typed.
const std::vector<uint8_t> empty_wav = wav_header();

struct CommandLine : testing::Test {
    temp_dir dir;
    // Standard input is given, empty by default, so that a program asking a question would get no
    // answer from the terminal running the tests.
    run_result run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_program(tolvane_binary(), args, dir.path.string(), &input);
    }
    std::vector<std::string> files() { return list_dir(dir.path); }
};

TEST_F(CommandLine, FileNameAloneRunsWithoutQuestions) {
    write_bytes(dir / "game.wav", empty_wav);
    const run_result r = run({"game.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, text::format_line(44100) + text::done);
    EXPECT_EQ(files(), (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
}

// A letter given twice sets its flag again and does not clear it, and the unknown /x does not hide
// the /dd joined to it.
TEST_F(CommandLine, SwitchesSetBothFlagsWhateverTheirSpelling) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/DF", "game.wav"},
                                                 {"game.wav", "/fd"},
                                                 {"/d/f", "game.wav"},
                                                 {"/d", "game.wav", "/F"},
                                                 {"/x/dd", "game.wav", "/ff"}}) {
        // Each spelling gets its own directory, so that game.fsk can only come from the run being
        // checked.
        temp_dir d;
        write_bytes(d / "game.wav", empty_wav);
        const std::string none;
        const run_result r = run_program(tolvane_binary(), args, d.path.string(), &none);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "File : GAME.WAV\n\n");
        EXPECT_EQ(read_text(d / "game.fsk"), "\n");
    }
}

TEST_F(CommandLine, UnknownSwitchIsIgnored) {
    write_bytes(dir / "game.wav", empty_wav);
    const run_result r = run({"/x", "game.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
}

// The file does not exist, so status 0 shows that the run ended at the help argument without
// trying to open it.
TEST_F(CommandLine, UsageBeforeTheFileNameOpensNothing) {
    for (const char* help : {"/?", "--help"}) {
        const run_result r = run({help, "missing.wav"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, text::usage("tolvane"));
        EXPECT_EQ(r.out, "");
    }
    // Only "--help" itself: other double-dash arguments are file names.
    const run_result other = run({"--verbose"});
    EXPECT_EQ(other.status, 255);
    EXPECT_EQ(other.err, "Cannot open wave file --VERBOSE\n");
}

TEST_F(CommandLine, UsageAfterAFileThatOpensEndsTheRun) {
    write_bytes(dir / "game.wav", empty_wav);
    // The question mark works anywhere in a group of switches, also with a letter after it.
    for (const char* sw : {"/?", "/d?", "/f?d", "--help"}) {
        const run_result r = run({"game.wav", sw});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, text::usage("tolvane"));
        EXPECT_EQ(r.out, "");
    }
    // The wave file was opened, but the usage ends the run before any output is created.
    EXPECT_EQ(files(), std::vector<std::string>{"game.wav"});
}

// The file is opened when its argument is reached, so its failure ends the run and /? is never
// looked at.
TEST_F(CommandLine, MissingFileEndsBeforeTheUsage) {
    const run_result r = run({"game.wav", "/?"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot open wave file GAME.WAV\n");
}

TEST_F(CommandLine, DashArgumentIsAFileName) {
    const run_result r = run({"-d"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot open wave file -D\n");
}

TEST_F(CommandLine, DirectoryDoesNotOpenAsAWaveFile) {
    fs::create_directory(dir / "tape.wav");
    const run_result r = run({"tape.wav"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot open wave file TAPE.WAV\n");
    EXPECT_EQ(files(), std::vector<std::string>{"tape.wav"});
}

TEST_F(CommandLine, DescriptionIsCutAtEightyAndKeepsItsCase) {
    write_bytes(dir / "game.wav", empty_wav);
    // 70 + 11 = 81 characters, one too many: the final "e" is lost.
    const std::string long_text = std::string(70, 'x') + "Side A Blue";  // 81 characters
    // A third argument that is not a switch is ignored.
    const run_result r = run({"game.wav", long_text, "third", "/f"});
    EXPECT_EQ(r.status, 0);
    const std::string kept = long_text.substr(0, 80);
    // The FUJI chunk's length is 0x50 = 80, low byte first, and the baud chunk has length 0 and
    // the value 0x0258 = 600. Both literals are given their length because they contain zero
    // bytes.
    const std::string image =
        std::string("FUJI\x50\0\0\0", 8) + kept + std::string("baud\0\0\x58\x02", 8);
    EXPECT_EQ(read_text(dir / "game.cas"), image);
    EXPECT_EQ(read_text(dir / "game.hex"), kept + "\n");
    EXPECT_EQ(read_text(dir / "game.fsk"), kept + "\n");
}

// Output names: the name as typed with its last three characters replaced.
TEST_F(CommandLine, OutputNamesReplaceTheLastThreeCharacters) {
    struct naming {
        std::string wave, hex, cas;
    };
    // The cut goes by characters and not by the extension: "tape" keeps only its "t", and
    // "tape.wave" keeps "tape.w".
    for (const naming& n :
         {naming{"Game.Wav", "Game.hex", "Game.cas"}, naming{"tape", "thex", "tcas"},
          naming{"tape.wave", "tape.whex", "tape.wcas"}}) {
        temp_dir d;
        write_bytes(d / n.wave, empty_wav);
        const std::string none;
        const run_result r = run_program(tolvane_binary(), {n.wave, "/f"}, d.path.string(), &none);
        EXPECT_EQ(r.status, 0) << n.wave;
        EXPECT_TRUE(fs::exists(d / n.hex)) << n.hex;
        EXPECT_TRUE(fs::exists(d / n.cas)) << n.cas;
        // The wave file and its three outputs; a temporary file left behind would make five.
        EXPECT_EQ(list_dir(d.path).size(), 4u) << n.wave;
    }
}

TEST_F(CommandLine, OutputsLandNextToTheWaveFile) {
    fs::create_directory(dir / "tapes");
    write_bytes(dir / "tapes" / "game.wav", empty_wav);
    const run_result r = run({"tapes/game.wav", "/d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "File : TAPES/GAME.WAV\n\n");
    EXPECT_EQ(list_dir(dir / "tapes"),
              (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
}

TEST_F(CommandLine, AbsolutePathIsAFileNameAndSwitchesStaySwitches) {
    fs::create_directory(dir / "tapes");
    write_bytes(dir / "tapes" / "game.wav", empty_wav);
    const std::string path = (dir / "tapes" / "game.wav").string();
    // The working directory is the root here, so the outputs can only reach the directory through
    // the path given.
    const run_result r = run_program(tolvane_binary(), {path, "/d/f"}, "/", nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "File : " + upper_case(path) + "\n\n");
    EXPECT_EQ(list_dir(dir / "tapes"),
              (std::vector<std::string>{"game.cas", "game.fsk", "game.hex", "game.wav"}));
    const run_result missing = run({(dir / "tapes" / "nothing.wav").string()});
    EXPECT_EQ(missing.status, 255);
    // A mistyped directory is still a path: its first component exists.
    const std::string typo = (dir / "tapez" / "game.wav").string();
    const run_result mistyped = run({typo});
    EXPECT_EQ(mistyped.status, 255);
    EXPECT_EQ(mistyped.err, "Cannot open wave file " + upper_case(typo) + "\n");
}

// Only the first component is looked up: a missing directory further down still makes a path, so
// the user gets an error about the file and not a silently ignored switch. An extension alone does
// not make one.
TEST(PathArguments, SlashArgumentsNeedAnExistingFirstComponent) {
    EXPECT_TRUE(is_path_argument("/tmp/game.wav"));
    EXPECT_TRUE(is_path_argument("/tmp/missing.wav"));
    EXPECT_TRUE(is_path_argument("/tmp/nosuchdir/x.wav"));
    EXPECT_FALSE(is_path_argument("/nosuchtop/fd"));
    EXPECT_FALSE(is_path_argument("/d/f"));
    EXPECT_FALSE(is_path_argument("/x"));
    EXPECT_FALSE(is_path_argument("/DF"));
    EXPECT_FALSE(is_path_argument("/"));
    EXPECT_FALSE(is_path_argument("/no-such-dir/game.wav"));
}

// Up to the file system's 255 characters: the temporary names do not grow with the name.
TEST_F(CommandLine, LongNameIsAccepted) {
    // 251 + 4 = 255 characters, so a temporary name formed by adding to this one would be too long
    // to create.
    const std::string name = std::string(251, 'n') + ".wav";
    write_bytes(dir / name, empty_wav);
    const run_result r = run({name, "/f"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* extension : {".hex", ".cas", ".fsk"}) {
        EXPECT_TRUE(fs::exists(dir / (std::string(251, 'n') + extension)));
    }
}

// The rule looks at the file's own name: "tapes/ab" must not write "tapescas" beside "tapes".
TEST_F(CommandLine, NameTooShortForOutputNamesCreatesNothing) {
    fs::create_directory(dir / "tapes");
    for (const std::string name : {"ab", "tapes/ab", "tapes/x"}) {
        write_bytes(dir / name, empty_wav);
        const run_result r = run({name});
        EXPECT_EQ(r.status, 255);
        // The format line comes first: the wave file is opened and its header read before the
        // names are refused.
        EXPECT_EQ(r.err, text::format_line(44100) + "Cannot make output file names from " +
                             upper_case(name) + "\n");
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"ab", "tapes"}));
    EXPECT_EQ(list_dir(dir / "tapes"), (std::vector<std::string>{"ab", "x"}));
}

TEST_F(CommandLine, OutputThatIsADirectoryFailsAndTouchesNothing) {
    write_bytes(dir / "game.wav", empty_wav);
    // The listing could be written, only the image cannot. The old listing must survive, so no
    // output may be replaced until all of them can be created.
    write_text(dir / "game.hex", "old listing\n");
    fs::create_directory(dir / "game.cas");
    const run_result r = run({"game.wav"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, text::format_line(44100) + "Cannot create file game.cas\n");
    EXPECT_EQ(read_text(dir / "game.hex"), "old listing\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
}

// `tolvane /dev/stdin` would name its outputs /dev/stcas and /dev/sthex: refused before any is
// made, with the first output's name.
TEST_F(CommandLine, OutputsThatWouldLandInDevAreRefused) {
    const std::string wav(empty_wav.begin(), empty_wav.end());
    struct dev_case {
        std::vector<std::string> args;
        const char* first;
    };
    // Dropping "din" from /dev/stdin leaves /dev/st. With /f the .fsk file is the first output to
    // be made, without it the .hex file, and the message names that one.
    for (const dev_case& d :
         {dev_case{{"/dev/stdin"}, "/dev/sthex"}, dev_case{{"/dev/stdin", "/f"}, "/dev/stfsk"}}) {
        const run_result r = run(d.args, wav);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, text::format_line(44100) + "Cannot create file " + d.first + "\n");
        for (const char* made : {"/dev/stcas", "/dev/sthex", "/dev/stfsk"}) {
            EXPECT_FALSE(fs::exists(made)) << made;
            fs::remove(made);  // never left behind, even by a build that makes them
        }
    }
    EXPECT_TRUE(files().empty());
}

// A run that does not write this output must not clear or remove one from an earlier run.
TEST_F(CommandLine, ExistingFskFileIsLeftAloneWithoutTheSwitch) {
    write_bytes(dir / "game.wav", empty_wav);
    write_text(dir / "game.fsk", "kept\n");
    EXPECT_EQ(run({"game.wav"}).status, 0);
    EXPECT_EQ(read_text(dir / "game.fsk"), "kept\n");
}

TEST(Usage, NameIsCutFromTheInvocationPath) {
    struct cut_case {
        const char* path;
        const char* name;
    };
    // The name starts after the last slash or backslash and ends at a dot or space. A dot in a
    // directory, as in "a.b/c", does not count, and an empty path gives an empty name.
    for (const cut_case& c :
         {cut_case{"C:\\TOOLS\\CONVERT.EXE", "CONVERT"}, cut_case{"./tolvane", "tolvane"},
          cut_case{"/usr/local/bin/tolvane.bin", "tolvane"}, cut_case{"tol vane", "tol"},
          cut_case{"a.b/c", "c"}, cut_case{"", ""}}) {
        memory_conversion m;
        usage(c.path, m.err.stream);
        EXPECT_EQ(m.err.text(), text::usage(c.name)) << c.path;
    }
}

}  // namespace
