// What every program does with its outputs when the user is careless: an output that is the
// input, a link, a dangling link, a FIFO, standard output, an existing file, a signal mid-run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "driver/run_inputs.h"
#include "run_program.h"
#include "tape_wav.h"
#include "test_files.h"
#include "transcripts.h"
#include "wav_builder.h"

namespace {

// Reads a FIFO to its end in the background, as a consumer of the output would.
std::future<std::string> drain_fifo(const fs::path& fifo) {
    // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread
    // and has to start before the program that writes. The path is captured by copy, as the
    // caller's argument may be a temporary. The future of std::async waits in its destructor, so a
    // program that never opens the FIFO leaves the test hanging even if get() is not reached.
    return std::async(std::launch::async, [fifo] { return read_text(fifo); });
}

// The search goes into subdirectories because a temporary may lie beside the target of a link, as
// in store/, rather than beside the link. Test files must not get names that begin with this
// prefix, or they would count as temporaries.
bool temporaries_left(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        if (entry.path().filename().string().rfind("tolvane-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Waits (without a time limit of its own: the test's one applies) until a run has opened its
// temporary files.
void wait_for_temporaries(const fs::path& dir) {
    while (!temporaries_left(dir)) {
        // The pause keeps the loop from using a whole core while the child is still starting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- The converter: its output names come from the recording's name.

struct ConverterOutputs : testing::Test {
    temp_dir dir;
    const std::vector<uint8_t> tape = cassette_file_wav(sample_data(40), synth_options{}, 0.5);
    // Runs in the fixture's directory, so the relative names in args, and the outputs derived from
    // them, stay inside it.
    run_result run(const std::vector<std::string>& args) {
        return run_program(tolvane_binary(), args, dir.path.string());
    }
};

// The recording named like one of its own outputs, or reached again through a link.
TEST_F(ConverterOutputs, TheRecordingIsNeverReplaced) {
    struct same_case {
        std::string wave;
        std::vector<std::string> switches;
        std::string link;  // another name of the recording: an output name
        // Chooses the kind of link when link is not empty; with an empty link neither kind is made
        // and the recording itself has the output's name.
        bool hard = false;
        std::string output;  // the output named in the message
    };
    // The first three rows give the recording the very name of an output; the others reach it from
    // an output name through a link. With w.wav and the hard link w.hex, for instance, writing the
    // listing W.HEX would overwrite the recording's own bytes.
    for (const same_case& c : {same_case{"tape.cas", {}, "", false, "TAPE.CAS"},
                               same_case{"tape.hex", {"/d"}, "", false, "TAPE.HEX"},
                               same_case{"tape.fsk", {"/f"}, "", false, "TAPE.FSK"},
                               same_case{"w.wav", {}, "w.hex", true, "W.HEX"},
                               same_case{"w.wav", {"/f"}, "w.fsk", false, "W.FSK"},
                               same_case{"w.wav", {}, "w.cas", false, "W.CAS"}}) {
        // A fresh directory for each row, so the listing compared below holds nothing from the row
        // before.
        temp_dir d;
        write_bytes(d / c.wave, tape);
        if (c.hard) {
            fs::create_hard_link(d / c.wave, d / c.link);
        } else if (!c.link.empty()) {
            // The target is relative and is resolved from the link's own directory, which is d as
            // well.
            fs::create_symlink(c.wave, d / c.link);
        }
        std::vector<std::string> args = {c.wave};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        // Taken after the link is made and before the run, so an output created ahead of the
        // refusal shows up as a difference.
        const std::vector<std::string> before = list_dir(d.path);
        const run_result r = run_program(tolvane_binary(), args, d.path.string());
        // The converter reports this refusal with 255, unlike the companions below, which end with
        // 1.
        EXPECT_EQ(r.status, 255) << c.wave;
        // The whole of standard error is compared: the format line comes first, then the refusal,
        // with the output's name in capitals although the file's name is in lower case.
        EXPECT_EQ(r.err, text::format_line(44100) + "Output file " + c.output +
                             " is the wave file itself.\n");
        EXPECT_EQ(read_bytes(d / c.wave), tape);
        EXPECT_EQ(list_dir(d.path), before);
    }
    // Without /f the .fsk is no output; a name that differs in case is another file.
    for (const std::string wave : {"tape.fsk", "tape.CAS"}) {
        // The tape.CAS row needs a file system that tells case apart; on one that does not,
        // tape.cas would be the recording itself.
        temp_dir d;
        write_bytes(d / wave, tape);
        const run_result r = run_program(tolvane_binary(), {wave}, d.path.string());
        EXPECT_EQ(r.status, 0) << wave;
        EXPECT_EQ(read_bytes(d / wave), tape);
        EXPECT_TRUE(fs::exists(d / "tape.cas"));
    }
}

TEST_F(ConverterOutputs, LinksFifosAndStandardOutput) {
    write_bytes(dir / "ref.wav", tape);
    // This plain run gives the expected bytes. The label is the same as in the linked run, so the
    // listings can be compared in full though the recordings have different names.
    ASSERT_EQ(run({"ref.wav", "Side A"}).status, 0);
    const std::string hex = read_text(dir / "ref.hex");
    const std::string cas = read_text(dir / "ref.cas");
    fs::create_directory(dir / "store");
    write_bytes(dir / "game.wav", tape);

    fs::create_symlink("store/old.cas", dir / "game.cas");  // a link to an existing file
    write_text(dir / "store" / "old.cas", "old image");
    // The target does not exist yet, so the program has to create store/new.hex and leave the link
    // in place instead of putting a file where the link stands.
    fs::create_symlink("store/new.hex", dir / "game.hex");  // dangling
    ASSERT_EQ(::mkfifo((dir / "game.fsk").c_str(), 0600), 0);
    // The reader must be waiting before the run starts, since opening the FIFO for writing blocks
    // without one.
    std::future<std::string> fsk = drain_fifo(dir / "game.fsk");
    const run_result r = run({"game.wav", "Side A", "/f"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "game.cas"));
    EXPECT_TRUE(fs::is_symlink(dir / "game.hex"));
    EXPECT_EQ(read_text(dir / "store" / "old.cas"), cas);
    EXPECT_EQ(read_text(dir / "store" / "new.hex"), hex);
    // get() returns when the writer has closed the FIFO. The seven characters compared are the
    // label and its line end.
    EXPECT_EQ(fsk.get().substr(0, 7), "Side A\n");
    // The exact listing also rules out a temporary left beside the targets of the links.
    EXPECT_EQ(list_dir(dir / "store"), (std::vector<std::string>{"new.hex", "old.cas"}));

    // A listing sent to standard output through a link; /dev/stdout itself stays as it is.
    fs::remove(dir / "game.hex");
    // The earlier link was removed first because create_symlink fails on a name that exists; its
    // target in store is untouched by that.
    fs::create_symlink("/dev/stdout", dir / "game.hex");
    // Without /f this time: game.fsk is still a FIFO but nobody reads it any more, so opening it
    // for writing would block.
    const run_result to_stdout = run({"game.wav", "Side A"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, hex + "\n");  // the listing is committed before the last line
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    EXPECT_FALSE(temporaries_left(dir.path));
}

// Ended by a signal while it reads: no temporary stays, and the old outputs stand.
TEST_F(ConverterOutputs, SignalMidRunLeavesOnlyWhatStoodBefore) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir d;
        // A FIFO as the recording keeps the converter in the middle of its run: after half a tape
        // it waits for more and cannot finish before the signal arrives.
        ASSERT_EQ(::mkfifo((d / "live.wav").c_str(), 0600), 0);
        write_text(d / "live.hex", "old listing\n");
        running_program child = start_program(tolvane_binary(), {"live.wav"}, d.path.string());
        {
            // This open returns once the child has opened the FIFO for reading. The stream has to
            // stay open until the child is waited for, because closing it would look like the end
            // of the recording and let the run complete.
            std::ofstream recorder(d / "live.wav", std::ios::binary);
            recorder.write(reinterpret_cast<const char*>(tape.data()),
                           static_cast<std::streamsize>(tape.size() / 2));
            // Hands the bytes to the child now, and leaves nothing buffered that would be written
            // to a FIFO without a reader when the stream closes.
            recorder.flush();
            // A signal sent before the temporaries exist would pass without testing their removal.
            wait_for_temporaries(d.path);
            ::kill(child.pid, sig);
            const run_result r = wait_program(child);
            // The child must be seen to die of the signal itself; a clean-up that finished with an
            // ordinary exit would fail here.
            EXPECT_EQ(r.signal, sig);
        }
        EXPECT_EQ(list_dir(d.path), (std::vector<std::string>{"live.hex", "live.wav"}));
        EXPECT_EQ(read_text(d / "live.hex"), "old listing\n");
    }
}

// ---- The companions: one table over their output cases.

struct program {
    // Finds the binary, and also selects the exceptions in the tests below, which compare it with
    // fixed names.
    std::string name;
    std::string input;  // in the test directory
    // A function, since the output's place among the arguments differs by program. The tolvane-cas
    // entry ignores the name it is given, as that program makes up its own output names.
    std::function<std::vector<std::string>(const std::string& out)> args;
    std::string output;  // where the output goes in the ordinary case
};

// Each test gets a new fixture, so the files and the table below are built afresh. A fatal failure
// in SetUp keeps the test body from running on half-made inputs.
struct CompanionOutputs : testing::Test {
    temp_dir dir;
    std::vector<program> programs;

    void SetUp() override {
        write_bytes(dir / "in.bin", sample_data(300));
        synth_options opt;
        opt.bits = 16;
        write_bytes(dir / "in.wav", cassette_file_wav(sample_data(100), opt, 0.5));
        write_bytes(dir / "t.cas", std::vector<uint8_t>{});
        fs::create_directory(dir / "o");
        // The encoder must stay the first entry, because SetUp uses programs[0] to make the tape
        // for the image. All three entries pass --force, so a refusal in these tests cannot come
        // from the output merely existing.
        programs = {
            {"tolvane-encode", "in.bin",
             [](const std::string& out) {
                 return std::vector<std::string>{"--force", "--leader", "1",
                                                 "--file",  "in.bin",   out};
             },
             "out.wav"},
            {"tolvane-prep", "in.wav",
             [](const std::string& out) {
                 return std::vector<std::string>{"--force", "in.wav", out};
             },
             "out.wav"},
            {"tolvane-cas", "t.cas",
             [](const std::string&) {
                 // The output name follows from the image: t.cas extracted into o gives o/t-1.bin,
                 // which is the entry's output below.
                 return std::vector<std::string>{"extract", "t.cas", "-o", "o", "--force"};
             },
             "o/t-1.bin"},
        };
        // A real image for the extractor, converted from the encoder's tape.
        ASSERT_EQ(run(programs[0], "t.wav").status, 0);
        // Takes the encoder's t.wav and writes the image over the empty t.cas from above. The
        // image therefore holds the 300 bytes of in.bin, which the extract test expects back.
        ASSERT_EQ(run_program(tolvane_binary(), {"t.wav"}, dir.path.string()).status, 0);
        fs::remove(dir / "t.hex");
    }
    run_result run(const program& p, const std::string& out) {
        return run_program(tool_binary(p.name), p.args(out), dir.path.string());
    }
    // What the program writes into an ordinary new file.
    std::string reference(const program& p) {
        // The output is deleted after it is read, so the caller finds the slot free for a link or
        // a FIFO.
        const run_result r = run(p, p.output);
        EXPECT_EQ(r.status, 0) << p.name << ": " << r.err;
        const std::string bytes = read_text(dir / p.output);
        fs::remove(dir / p.output);
        return bytes;
    }
};

TEST_F(CompanionOutputs, InputIsNeverOutput) {
    for (const program& p : programs) {
        const std::string input_bytes = read_text(dir / p.input);
        for (const std::string how : {"same name", "symlink", "hard link"}) {
            std::string out = p.output;
            if (how == "same name") {
                if (p.name == "tolvane-cas") {
                    continue;  // its output names are never the image's
                }
                out = p.input;
            } else if (how == "symlink") {
                // The target is absolute because the extractor's output lies in o/, where a
                // relative t.cas would point to o/t.cas.
                fs::create_symlink(fs::absolute(dir / p.input), dir / p.output);
            } else {
                // A hard link gives no path to follow; only the identity of the file shows that
                // both names are the same.
                fs::create_hard_link(dir / p.input, dir / p.output);
            }
            const run_result r = run(p, out);
            EXPECT_EQ(r.status, 1) << p.name << ", " << how;
            // The message has to name both sides, with the output as the user gave it: for a link
            // that is the link's name, not its target.
            EXPECT_NE(r.err.find(p.input), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
            EXPECT_EQ(read_text(dir / p.input), input_bytes) << p.name << ", " << how;
            // Removes the link and not the input. In the same-name case nothing is there, which
            // fs::remove accepts without an error.
            fs::remove(dir / p.output);
        }
        EXPECT_FALSE(temporaries_left(dir.path));
    }
}

TEST_F(CompanionOutputs, LinksFifosStandardOutputAndExistingFiles) {
    fs::create_directory(dir / "store");
    for (const program& p : programs) {
        const std::string expected = reference(p);
        // An empty reference would make the later checks meaningless, since searching for an empty
        // string succeeds in any text.
        ASSERT_FALSE(expected.empty());
        const fs::path slot = dir / p.output;

        write_text(slot, "old");  // an existing file is replaced
        EXPECT_EQ(run(p, p.output).status, 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
        EXPECT_TRUE(read_text(slot) == expected) << p.name;
        fs::remove(slot);

        // Written again for each program, as the one before has left its own output here.
        write_text(dir / "store" / "old", "old");
        fs::create_symlink(fs::absolute(dir / "store" / "old"), slot);
        EXPECT_EQ(run(p, p.output).status, 0);
        EXPECT_TRUE(fs::is_symlink(slot));
        EXPECT_TRUE(read_text(dir / "store" / "old") == expected) << p.name;
        fs::remove(slot);

        fs::create_symlink(fs::absolute(dir / "store" / "new"), slot);  // dangling
        EXPECT_EQ(run(p, p.output).status, 0);
        EXPECT_TRUE(fs::is_symlink(slot));
        EXPECT_TRUE(read_text(dir / "store" / "new") == expected) << p.name;
        fs::remove(slot);
        // Removed so that the link is dangling again for the next program.
        fs::remove(dir / "store" / "new");

        ASSERT_EQ(::mkfifo(slot.c_str(), 0600), 0);
        std::future<std::string> fifo = drain_fifo(slot);
        EXPECT_EQ(run(p, p.output).status, 0);
        // A FIFO cannot be seeked: the restorer, which learns its length only at the end,
        // leaves the header's sizes open there.
        const std::string through_fifo = fifo.get();
        // The size fields lie within the first 44 bytes of the header, so the restorer's output is
        // compared from the samples on. The other two must match from the first byte, even where
        // they cannot go back to correct it.
        if (p.name == "tolvane-prep") {
            EXPECT_TRUE(through_fifo.substr(44) == expected.substr(44)) << p.name;
        } else {
            EXPECT_TRUE(through_fifo == expected) << p.name;
        }
        // The FIFO must be written to in place; renaming a finished temporary over it would leave
        // a regular file here.
        EXPECT_EQ(fs::status(slot).type(), fs::file_type::fifo);
        fs::remove(slot);

        fs::create_symlink("/dev/stdout", slot);
        const run_result to_stdout = run(p, p.output);
        EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
        // Searched for rather than compared as a whole, so other text on standard output is
        // allowed around the file's bytes. Given /dev/stdout by name, the run below must write the
        // bytes and nothing else.
        EXPECT_TRUE(to_stdout.out.find(expected) != std::string::npos) << p.name;
        fs::remove(slot);
        // The extractor has no argument that could name /dev/stdout as the output file.
        if (p.name != "tolvane-cas") {
            const run_result direct = run(p, "/dev/stdout");
            EXPECT_EQ(direct.status, 0) << direct.err;
            EXPECT_TRUE(direct.out == expected) << p.name;
        }
        EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
        EXPECT_FALSE(temporaries_left(dir.path)) << p.name;
    }
}

TEST_F(CompanionOutputs, ExtractKeepsExistingFilesUnlessForced) {
    // Placed in the run's own directory, because without -o the extractor writes there and not
    // into o.
    write_text(dir / "t-1.bin", "mine");
    const run_result r =
        run_program(tool_binary("tolvane-cas"), {"extract", "t.cas"}, dir.path.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvane-cas: t-1.bin exists; give --force to replace it\n");
    EXPECT_EQ(read_text(dir / "t-1.bin"), "mine");
    const run_result forced =
        run_program(tool_binary("tolvane-cas"), {"extract", "--force", "t.cas"}, dir.path.string());
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The full round trip: the bytes of in.bin went onto a tape, into the image and out again.
    EXPECT_EQ(read_bytes(dir / "t-1.bin"), sample_data(300));
}

// Arguments swapped (tolvane-prep clean.wav side-a.wav) must not replace the original: an
// existing file, also one reached through a link, and an existing page stay unless --force.
TEST_F(CompanionOutputs, PrepKeepsExistingFilesUnlessForced) {
    synth_options opt;
    opt.bits = 16;
    // Longer than the data in in.wav, so the two recordings differ and a replacement would show.
    write_bytes(dir / "side-a.wav", cassette_file_wav(sample_data(200, 3), opt, 0.5));
    write_text(dir / "page.html", "my notes");
    fs::create_symlink("side-a.wav", dir / "link.wav");
    const std::string original = read_text(dir / "side-a.wav");
    struct kept {
        std::vector<std::string> args;
        std::string exists;
    };
    // In the last row the recording's output is free and only the page exists. The run must still
    // refuse as a whole, which is why new.wav may not appear.
    for (const kept& k :
         std::vector<kept>{{{"in.wav", "side-a.wav"}, "side-a.wav"},
                           {{"in.wav", "link.wav"}, "link.wav"},
                           {{"in.wav", "--report", "page.html"}, "page.html"},
                           {{"in.wav", "new.wav", "--report", "page.html"}, "page.html"}}) {
        const run_result r = run_program(tool_binary("tolvane-prep"), k.args, dir.path.string());
        EXPECT_EQ(r.status, 1) << k.exists;
        EXPECT_EQ(r.err, "tolvane-prep: " + k.exists + " exists; give --force to replace it\n");
        EXPECT_EQ(read_text(dir / "side-a.wav"), original);
        EXPECT_EQ(read_text(dir / "page.html"), "my notes");
        EXPECT_FALSE(fs::exists(dir / "new.wav"));
    }
    for (const char* force : {"--force", "-f"}) {
        const run_result r =
            run_program(tool_binary("tolvane-prep"),
                        {force, "in.wav", "link.wav", "--report", "page.html"}, dir.path.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
        // Byte 34 holds the bits per sample. The file was made with 16, so 8 here proves that the
        // output went through link.wav into its target.
        EXPECT_EQ(read_bytes(dir / "side-a.wav")[34], 8);  // the restored recording, 8-bit
        EXPECT_NE(read_text(dir / "page.html"), "my notes");
    }
    EXPECT_FALSE(temporaries_left(dir.path));
}

// One output that cannot be written (a full disk) leaves the other untouched as well.
TEST_F(CompanionOutputs, PrepWritesAllOutputsOrNone) {
    // /dev/full can be opened but fails each write for lack of space. It stands once for the page
    // and once for the recording, so whichever output is finished first must be held back until
    // the other has succeeded.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--force", "in.wav", "x.wav", "--report", "/dev/full"},
          std::vector<std::string>{"--force", "in.wav", "/dev/full", "--report", "x.html"}}) {
        write_text(dir / "x.wav", "old");
        write_text(dir / "x.html", "old");
        const run_result r = run_program(tool_binary("tolvane-prep"), args, dir.path.string());
        EXPECT_EQ(r.status, 1);
        // Only the start of standard error is fixed; further lines may follow.
        EXPECT_EQ(r.err.rfind("tolvane-prep: cannot write /dev/full: No space left on device\n"),
                  0u)
            << r.err;
        EXPECT_EQ(read_text(dir / "x.wav"), "old");
        EXPECT_EQ(read_text(dir / "x.html"), "old");
        EXPECT_FALSE(temporaries_left(dir.path));
    }
}

// Runs ended by a signal leave no temporary and keep what stood before: the encoder on a long
// tape, the restorer while it waits for more of its input from a FIFO.
TEST_F(CompanionOutputs, SignalMidRunLeavesOnlyWhatStoodBefore) {
    const std::vector<uint8_t> tape = read_bytes(dir / "in.wav");
    // One FIFO serves all the restorer's runs, since reading from it does not use up the name.
    ASSERT_EQ(::mkfifo((dir / "live.wav").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> runs = {
        {"tolvane-encode", "--force", "--leader", "3600", "--file", "in.bin", "out.wav"},
        {"tolvane-prep", "--force", "live.wav", "out.wav"}};
    for (const auto& cmd : runs) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            write_text(dir / "out.wav", "old");
            running_program child =
                start_program(tool_binary(cmd[0]), {cmd.begin() + 1, cmd.end()}, dir.path.string());
            // Declared outside the condition so that it stays open until the child has ended;
            // closed earlier, it would give the restorer the end of its input.
            std::ofstream recorder;
            if (cmd[0] == "tolvane-prep") {
                recorder.open(dir / "live.wav", std::ios::binary);
                recorder.write(reinterpret_cast<const char*>(tape.data()),
                               static_cast<std::streamsize>(tape.size() / 2));
                recorder.flush();
            }
            wait_for_temporaries(dir.path);
            ::kill(child.pid, sig);
            const run_result r = wait_program(child);
            EXPECT_EQ(r.signal, sig) << cmd[0];
            EXPECT_FALSE(temporaries_left(dir.path)) << cmd[0];
            EXPECT_EQ(read_text(dir / "out.wav"), "old");
        }
    }
}

// ---- Inputs and numbers that once grew without limit or overflowed.

TEST_F(CompanionOutputs, EndlessInputsAndImpossibleTapesAreRefused) {
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    // Long enough for the drift and gap rows to pass their limits. The speed in the message fits a
    // start at 1 that changes by 0.01 a second: 1 - 0.01 * 189.6 = -0.896, with the time shown
    // rounded to 190 s.
    write_bytes(dir / "many.bin", sample_data(4000));
    wav_fields zero_rate;
    zero_rate.sample_rate = 0;
    // Agrees with the 100 bytes appended below, so the file is not refused for being cut short.
    zero_rate.data_size = 100;
    std::vector<uint8_t> zero = wav_header(zero_rate);
    zero.resize(zero.size() + 100, 0x80);
    write_bytes(dir / "zero.wav", zero);
    // /dev/zero never ends and reports no useful size, so the limit has to act while reading. The
    // two channel numbers are 2^31 and 2^32 - 1, which would turn negative in a signed 32-bit
    // integer. The directory o comes from SetUp.
    for (const refusal& c : std::vector<refusal>{
             {{"tolvane-encode", "--file", "/dev/zero", "out.wav"},
              "tolvane-encode: cannot read /dev/zero: it is larger than 16 MiB, more than any "
              "tape holds\n"},
             {{"tolvane-cas", "list", "/dev/zero"},
              "tolvane-cas: cannot read /dev/zero: it is larger than 16 MiB, more than any tape "
              "holds\n"},
             {{"tolvane-encode", "--drift", "-0.01", "--file", "many.bin", "out.wav"},
              "tolvane-encode: --drift -0.01 makes the speed -0.896 by the end of the tape "
              "(190 s); it must stay within 0.5 to 2\n"},
             {{"tolvane-encode", "--gap", "3600", "--file", "many.bin", "out.wav"},
              "tolvane-encode: the recording would take 4848 MiB, more than a WAV file holds "
              "(4 GiB)\n"},
             {{"tolvane-prep", "--channel", "2147483648", "in.wav", "out.wav"},
              "tolvane-prep: bad value for --channel: \"2147483648\" (auto, left, right, mix or a "
              "number from 1 to 1024)\n"},
             {{"tolvane-prep", "--channel", "4294967295", "in.wav", "out.wav"},
              "tolvane-prep: bad value for --channel: \"4294967295\" (auto, left, right, mix or a "
              "number from 1 to 1024)\n"},
             {{"tolvane-prep", "o", "out.wav"}, "tolvane-prep: cannot read o: it is a directory\n"},
             {{"tolvane-prep", "zero.wav", "out.wav"},
              "tolvane-prep: cannot read zero.wav: its header is damaged or gives an impossible "
              "rate or channel count\n"},
             {{"tolvane-prep", "in.bin", "out.wav"},
              "tolvane-prep: cannot read in.bin: not a recording in any format libsndfile reads "
              "(WAV, FLAC, Ogg, AIFF ...)\n"},
         }) {
        const run_result r = run_program(tool_binary(c.args[0]), {c.args.begin() + 1, c.args.end()},
                                         dir.path.string());
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.message);
        // The refusal must come before an output is created, and it also leaves the next row with
        // a free name.
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

}  // namespace
