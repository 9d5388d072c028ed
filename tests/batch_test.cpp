// tolvane-batch on a collection as people have one: mixed formats, bad records, a file that is
// no recording and a recording that is no tape; run again, it skips what is done; interrupted,
// it goes on where it stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <thread>

#include "run_program.h"
#include "sound_file.h"
#include "tape.h"
#include "tape_wav.h"
#include "test_files.h"

namespace {

const std::vector<uint8_t> data = sample_data(300, 12);

// 20 recordings: tapes in five formats, three with a dropout that spoils a record, one file
// that is no recording, and one recording with no tape on it.
void make_collection(const fs::path& dir) {
    fs::create_directories(dir / "side-a");
    fs::create_directories(dir / "side-b" / "takes");
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                           SF_FORMAT_WAV | SF_FORMAT_FLOAT};
    for (int i = 0; i < 18; ++i) {
        synth_options opt;
        opt.snr_db = 25;
        opt.seed = static_cast<uint32_t>(i + 1);
        opt.sample_rate = i % 3 == 0 ? 48000 : 44100;
        if (i % 6 == 5) {
            opt.dropouts.push_back({2.0, 0.04, 0.0});
        }
        const std::vector<float> tape = tape_floats(blocks_from_file(data, 1, 0.3, 600), opt);
        const int format = formats[i % 5];
        const bool flac = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
        const fs::path place = i < 9 ? dir / "side-a" : dir / "side-b" / "takes";
        const std::string name = "tape" + std::to_string(i + 1) + (flac ? ".flac" : ".wav");
        if (i % 4 == 3) {  // stereo, the tape on the right
            write_sound(place / name, {std::vector<float>(tape.size(), 0.0f), tape},
                        static_cast<int>(opt.sample_rate), format);
        } else {
            write_sound(place / name, {tape}, static_cast<int>(opt.sample_rate), format);
        }
    }
    write_text(dir / "side-a" / "broken.wav", "RIFF and nothing more");
    std::vector<float> hum(44100 * 3);
    for (size_t i = 0; i < hum.size(); ++i) {
        hum[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0));
    }
    write_sound(dir / "speech.wav", {hum}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_text(dir / "notes.txt", "not a recording, not asked for");
}

std::map<std::string, std::string> statuses(const fs::path& csv) {
    std::map<std::string, std::string> out;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        out[line.substr(0, line.find(','))] = line;  // by its path, the first field
    }
    return out;
}

size_t count_with(const std::map<std::string, std::string>& rows, const std::string& what) {
    size_t n = 0;
    for (const auto& [path, row] : rows) {
        n += row.find(what) != std::string::npos ? 1 : 0;
    }
    return n;
}

struct Batch : testing::Test {
    temp_dir dir;
    void SetUp() override { make_collection(dir / "tapes"); }
    run_result batch(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"tapes", "-o", "out"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(tool_binary("tolvane-batch"), args, dir.path.string());
    }
};

TEST_F(Batch, ConvertsTheCollectionThenSkipsWhatIsDone) {
    const run_result first = batch({"-j", "4"});
    EXPECT_EQ(first.status, 2) << first.err;
    const auto rows = statuses(dir / "out" / "summary.csv");
    ASSERT_EQ(rows.size(), 20u) << first.out;
    EXPECT_EQ(count_with(rows, ",ok,"), 15u) << first.out;
    EXPECT_EQ(count_with(rows, ",bad records,"), 3u) << first.out;
    EXPECT_EQ(count_with(rows, ",no records,"), 1u) << first.out;
    EXPECT_NE(rows.at("tapes/side-a/broken.wav").find("not a recording"), std::string::npos);
    EXPECT_NE(first.out.find("tapes/side-b/takes/tape12.wav: 4 records, 3 good, 1 bad"),
              std::string::npos)
        << first.out;
    for (const char* file : {"tape3.cas", "tape3.hex", "tape3.html", "tape3.wav"}) {
        EXPECT_TRUE(fs::exists(dir / "out" / "side-a" / "tape3" / file)) << file;
    }
    EXPECT_NE(read_text(dir / "out" / "index.html").find("href='side-a/tape3/tape3.html'"),
              std::string::npos);

    const auto before = fs::last_write_time(dir / "out" / "side-a" / "tape3" / "tape3.cas");
    const run_result second = batch({});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(std::count(second.out.begin(), second.out.end(), '\n'), 21) << second.out;
    EXPECT_NE(second.out.find("tapes/side-a/tape3.flac: done before, skipped"), std::string::npos);
    EXPECT_EQ(fs::last_write_time(dir / "out" / "side-a" / "tape3" / "tape3.cas"), before);
    EXPECT_EQ(statuses(dir / "out" / "summary.csv"), rows);
}

// Interrupted with Ctrl-C while a recording is still coming in (a FIFO that stays open keeps
// one job waiting, so the batch cannot end first), then run again.
TEST_F(Batch, InterruptedThenRunAgainFinishesTheRest) {
    ASSERT_EQ(::mkfifo((dir / "live.wav").c_str(), 0600), 0);
    running_program child =
        start_program(tool_binary("tolvane-batch"), {"-j", "2", "live.wav", "tapes", "-o", "out"},
                      dir.path.string());
    for (;;) {
        const auto rows = statuses(dir / "out" / "summary.csv");
        if (rows.size() == 21 && count_with(rows, "not done yet") <= 17) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child.pid, SIGINT);
    const run_result stopped = wait_program(child);
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted; run it again to go on"), std::string::npos);
    EXPECT_NE(statuses(dir / "out" / "summary.csv").at("live.wav").find("not done yet"),
              std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
        EXPECT_EQ(entry.path().filename().string().rfind("tolvane-", 0), std::string::npos)
            << entry.path();
    }
    const run_result rest = batch({});
    EXPECT_EQ(rest.status, 2);
    const auto rows = statuses(dir / "out" / "summary.csv");
    EXPECT_EQ(rows.size(), 20u);
    EXPECT_EQ(count_with(rows, "not done yet"), 0u);
    EXPECT_EQ(count_with(rows, ",ok,"), 15u) << rest.out;
    EXPECT_NE(rest.out.find("done before, skipped"), std::string::npos);
}

TEST(BatchCli, BadArguments) {
    temp_dir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "out"},
                                                 {"missing", "-o", "out"},
                                                 {"-j", "0", ".", "-o", "o"},
                                                 {"--description", "/Side A", ".", "-o", "o"},
                                                 {"--description=/df", ".", "-o", "o"},
                                                 {"--description", "--help", ".", "-o", "o"},
                                                 {"--description", "A\nB", ".", "-o", "o"},
                                                 {".", "-o", "."}}) {
        const run_result r = run_program(tool_binary("tolvane-batch"), args, dir.path.string());
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A short tape of `bytes` bytes as a file: runs of 0x00, 0xFF and 0x55 amid other bytes, as
// programs hold them; a 16-bit recording with some noise.
void write_tape(const fs::path& file, size_t bytes, uint32_t seed,
                int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    std::vector<uint8_t> content = sample_data(bytes, seed);
    for (size_t i = 0; i + 40 < content.size(); i += 90) {
        std::fill_n(content.begin() + static_cast<long>(i), 40, i % 3 == 0 ? 0x00 : 0xFF);
    }
    std::fill_n(content.end() - 20, 20, 0x55);
    fs::create_directories(file.parent_path());
    synth_options opt;
    opt.snr_db = 30;
    opt.seed = seed;
    write_sound(file, {tape_floats(blocks_from_file(content, 1.2, 0.27, 600), opt)}, 44100, format);
}

std::string first_line(const fs::path& file) {
    const std::string text = read_text(file);
    return text.substr(0, text.find('\n'));
}

// Two recordings of one name under two inputs, and two of one name in two formats beside
// each other: each gets outputs of its own, and a second run skips each for its own outputs.
TEST(BatchPlaces, NoRecordingsOutputsReplaceAnothers) {
    temp_dir dir;
    write_tape(dir / "t1" / "side.wav", 300, 1);  // 4 records, the end record among them
    write_tape(dir / "t2" / "side.wav", 700, 2);  // 7
    write_tape(dir / "x" / "tape.wav", 140, 3);   // 3
    write_tape(dir / "x" / "tape.flac", 1000, 4, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);  // 9
    const auto batch = [&](const std::vector<std::string>& args) {
        return run_program(tool_binary("tolvane-batch"), args, dir.path.string());
    };
    // The second recording alone first: its outputs must not pass for the first one's later.
    ASSERT_EQ(batch({"t2/side.wav", "-o", "out"}).status, 0);
    const run_result r = batch({"t1/side.wav", "t2/side.wav", "x", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* line : {"t1/side.wav: 4 records, 4 good", "t2/side.wav: 7 records, 7 good",
                             "x/tape.wav: 3 records, 3 good", "x/tape.flac: 9 records, 9 good",
                             "4 recordings, 0 with problems"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    const std::map<std::string, size_t> listings = {{"side/side.hex", 4},
                                                    {"side-2/side-2.hex", 7},
                                                    {"tape.wav/tape.wav.hex", 3},
                                                    {"tape.flac/tape.flac.hex", 9}};
    for (const auto& [hex, records] : listings) {
        const std::string text = read_text(dir / "out" / hex);
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), records + 1)
            << hex;
    }
    EXPECT_EQ(first_line(dir / "out" / "tape.flac" / "tape.flac.hex"), "tape");

    const run_result again = batch({"t1/side.wav", "t2/side.wav", "x", "-o", "out"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 5) << again.out;
    EXPECT_NE(again.out.find("t2/side.wav: done before, skipped"), std::string::npos);
}

// `tolvane-batch . -o converted`, run twice: the second run finds its own outputs inside the
// input and must leave them be.
TEST(BatchPlaces, PassesOverItsOwnOutputs) {
    temp_dir dir;
    write_tape(dir / "tapes" / "a.wav", 300, 5);
    for (int run = 0; run < 2; ++run) {
        const run_result r = run_program(tool_binary("tolvane-batch"), {".", "-o", "converted"},
                                         (dir / "tapes").string());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("1 recordings, 0 with problems"), std::string::npos) << r.out;
    }
    EXPECT_EQ(list_dir(dir / "tapes" / "converted"),
              (std::vector<std::string>{"a", "index.html", "summary.csv"}));
}

// Names that look like options or switches reach the programs as names; a name with a line
// break, which would split the listing's first line, is refused with its reason.
TEST(BatchNames, ReachTheProgramsAsNames) {
    temp_dir dir;
    write_tape(dir / "-odd.wav", 300, 6);
    write_tape(dir / "names" / "--help.flac", 300, 7, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_tape(dir / "names" / "side#1?.wav", 140, 8);
    write_tape(dir / "names" / "two\nlines.wav", 140, 9);
    const run_result r = run_program(tool_binary("tolvane-batch"),
                                     {"-o", "out", "--", "-odd.wav", "names"}, dir.path.string());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    for (const char* line : {"-odd.wav: 4 records, 4 good", "names/--help.flac: 4 records, 4 good",
                             "names/side#1?.wav: 3 records, 3 good",
                             "names/two\\x0Alines.wav: refused: its name holds a line break",
                             "4 recordings, 1 with problems"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_EQ(first_line(dir / "out" / "--help" / "--help.hex"), "--help.flac");
    EXPECT_EQ(first_line(dir / "out" / "-odd" / "-odd.hex"), "-odd");
    EXPECT_FALSE(fs::exists(dir / "out" / "two\nlines"));
    const std::string index = read_text(dir / "out" / "index.html");
    EXPECT_NE(index.find("href='side%231%3F/side%231%3F.html'>names/side#1?.wav</a>"),
              std::string::npos)
        << index;
    // Run again, the refused recording's row (a quoted field across two lines) reads back.
    const run_result again = run_program(
        tool_binary("tolvane-batch"), {"-o", "out", "--", "-odd.wav", "names"}, dir.path.string());
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 5) << again.out;
}

// Hung up while a recording is still coming in (a FIFO kept open): the batch stops the
// restorer with it, and its programs' messages, kept under $TMPDIR, go with it.
TEST(BatchSignals, HangUpStopsEveryProgramAndLeavesNothing) {
    temp_dir dir;
    temp_dir tmp;
    ASSERT_EQ(::mkfifo((dir / "live.wav").c_str(), 0600), 0);
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    running_program child =
        start_program(tool_binary("tolvane-batch"), {"live.wav", "-o", "out"}, dir.path.string());
    ::unsetenv("TMPDIR");
    // The restorer has the FIFO open once a writer gets through to it.
    const int writer = ::open((dir / "live.wav").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto batch_logs = [&] {
        std::vector<std::string> logs = list_dir(tmp.path);
        std::erase_if(logs, [](const std::string& n) { return n.rfind("tolvane-batch-", 0) != 0; });
        return logs.size();
    };
    EXPECT_EQ(batch_logs(), 1u);
    ::kill(child.pid, SIGHUP);
    const run_result r = wait_program(child);
    ::close(writer);
    EXPECT_EQ(r.status, 130) << r.err;
    // With no reader left, opening the FIFO without waiting fails.
    EXPECT_LT(::open((dir / "live.wav").c_str(), O_WRONLY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(batch_logs(), 0u);
}

// Its lines piped into a reader that has gone (| head -1): the batch still does everything.
TEST(BatchSignals, AReaderGoneStopsNothing) {
    temp_dir dir;
    write_tape(dir / "tapes" / "a.wav", 140, 13);
    write_tape(dir / "tapes" / "b.wav", 140, 14);
    int lines[2];
    ASSERT_EQ(::pipe(lines), 0);
    ::close(lines[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // as from a shell, whatever this process does with it
        ::dup2(lines[1], 1);
        ::dup2(::open("/dev/null", O_RDWR), 2);
        if (::chdir(dir.path.c_str()) != 0) {
            ::_exit(126);
        }
        const std::string program = tool_binary("tolvane-batch");
        ::execl(program.c_str(), program.c_str(), "tapes", "-o", "out", nullptr);
        ::_exit(127);
    }
    ::close(lines[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(count_with(statuses(dir / "out" / "summary.csv"), ",ok,"), 2u);
}

// Without its companions beside it, or with an output directory it cannot write in, the batch
// says so before it begins.
TEST(BatchSignals, SaysWhatStopsItBeforeItBegins) {
    temp_dir dir;
    write_tape(dir / "a.wav", 140, 10);
    fs::create_directory(dir / "alone");
    fs::copy_file(tool_binary("tolvane-batch"), dir / "alone" / "tolvane-batch");
    const run_result alone = run_program((dir / "alone" / "tolvane-batch").string(),
                                         {"a.wav", "-o", "out"}, dir.path.string());
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "tolvane-batch: cannot run " + (dir / "alone").string() +
                             "/tolvane-prep: No such file or directory (it belongs beside "
                             "tolvane-batch)\n");

    fs::create_directory(dir / "locked");
    std::string why = "Permission denied";
    if (::geteuid() == 0) {  // root writes anywhere but on a file system mounted read-only
        if (::mount("tmpfs", (dir / "locked").c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
        why = "Read-only file system";
    } else {
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    const run_result locked =
        run_program(tool_binary("tolvane-batch"), {"a.wav", "-o", "locked"}, dir.path.string());
    if (::geteuid() == 0) {
        ::umount((dir / "locked").c_str());
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "tolvane-batch: cannot write in locked: " + why + "\n");
}

// Runs the batch with standard error on a terminal of its own; what it printed there.
std::string terminal_err(const fs::path& cwd, const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return "no terminal";
    }
    const std::string program = tool_binary("tolvane-batch");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::dup2(::open("/dev/null", O_RDWR), 0);
        ::dup2(::open("/dev/null", O_RDWR), 1);
        ::dup2(slave, 2);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(master, buf, sizeof buf)) > 0) {  // EIO once the batch has closed it
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// On a terminal the batch shows how far it is and what it works on; into a file or a pipe, or
// with --quiet, it shows nothing of it.
TEST(BatchProgress, ShownOnATerminalOnly) {
    temp_dir dir;
    write_tape(dir / "tapes" / "a.wav", 140, 11);
    write_tape(dir / "tapes" / "b.wav", 140, 12);
    const std::string shown = terminal_err(dir.path, {"-j", "1", "tapes", "-o", "one"});
    if (shown == "no terminal") {
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    }
    EXPECT_NE(shown.find("[0/2 recordings done] tapes/a.wav"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[1/2 recordings done] tapes/b.wav"), std::string::npos) << shown;
    EXPECT_EQ(terminal_err(dir.path, {"--quiet", "tapes", "-o", "two"}), "");
    const run_result piped =
        run_program(tool_binary("tolvane-batch"), {"tapes", "-o", "three"}, dir.path.string());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    const run_result quiet = run_program(tool_binary("tolvane-batch"),
                                         {"--quiet", "tapes", "-o", "four"}, dir.path.string());
    EXPECT_EQ(quiet.out, "2 recordings, 0 with problems\n");
}

}  // namespace
