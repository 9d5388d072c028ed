// The dialogue, end to end through a pipe on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "address_sanitizer.h"
#include "run_program.h"
#include "test_files.h"
#include "transcripts.h"
#include "wav_builder.h"

namespace {

using namespace text;

// Runs the program with no file name on its command line, so that it has to ask for one, and
// compares both output streams and the files left behind with transcripts put together from the
// prompt strings. Each test gets its own directory with a game.wav that is nothing but a header,
// so a conversion's listing holds just the description line. Runs within one test share that
// directory and find there whatever earlier runs wrote.
struct Dialogue : testing::Test {
    temp_dir dir;
    Dialogue() { write_bytes(dir / "game.wav", wav_header()); }
    // The string is the whole of standard input, so the program meets the end of input as soon as
    // these lines are used up.
    run_result answer(const std::string& input, const std::vector<std::string>& args = {}) {
        return run_program(tolvane_binary(), args, dir.path.string(), &input);
    }
    std::vector<std::string> files() { return list_dir(dir.path); }
};

// From the banner up to and including the description prompt, for game.wav.
std::string through_description(const std::string& diagnostics_answer_prompts = ask_diagnostics) {
    return banner + terminate_hint + ask_name + confirm("GAME.WAV") + diagnostics_answer_prompts +
           loading + ask_description;
}

TEST_F(Dialogue, ConvertsAfterFourAnswers) {
    const run_result r = answer("game.wav\ny\nn\nSide A\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, through_description() + "\n");
    EXPECT_EQ(r.err, format_line(44100) + done);
    EXPECT_EQ(read_text(dir / "game.hex"), "Side A\n");
    // No game.fsk here, because /f was not given.
    EXPECT_EQ(files(), (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
}

TEST_F(Dialogue, EnterAloneMeansYes) {
    const run_result r = answer("game.wav\n\n\n\n");
    EXPECT_EQ(r.status, 0);
    // The File line shows that the empty diagnostics answer counted as yes; after an n only the
    // newline is printed.
    EXPECT_EQ(r.out, through_description() + "File : GAME.WAV\n\n");
    EXPECT_EQ(read_text(dir / "game.hex"), "\n");
}

TEST_F(Dialogue, AnswerLettersAreTheirFirstCharacterUpperCased) {
    for (const char* yes : {"y", "Y", "yes", "Yx"}) {
        const run_result r = answer(std::string("game.wav\n") + yes + "\n" + yes + "\n\n");
        EXPECT_EQ(r.out, through_description() + "File : GAME.WAV\n\n") << yes;
    }
    for (const char* no : {"n", "no", "N"}) {
        // The confirmation gets a fixed y, because a no there would lead back to the name prompt
        // and never reach the diagnostics question.
        const run_result r = answer(std::string("game.wav\ny\n") + no + "\n\n");
        EXPECT_EQ(r.out, through_description() + "\n") << no;
    }
}

TEST_F(Dialogue, OtherAnswersRepeatTheQuestion) {
    // Blanks are not trimmed: " yes" counts as a space and "\tn" as a tab, so both are refused.
    // Each question is printed three times, for two refused answers and the accepted one.
    const run_result r = answer("game.wav\n yes\nq\ny\nx\n\tn\nn\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("GAME.WAV") +
                         confirm("GAME.WAV") + confirm("GAME.WAV") + ask_diagnostics +
                         ask_diagnostics + ask_diagnostics + loading + ask_description + "\n");
}

TEST_F(Dialogue, NoGoesBackToTheStart) {
    // The file other.wav does not exist, yet no error is due: a file is opened only after the
    // diagnostics answer. Going back prints the hint and the name prompt again, but not the
    // banner.
    const run_result r = answer("other.wav\nn\ngame.wav\ny\nn\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("OTHER.WAV") + terminate_hint +
                         ask_name + confirm("GAME.WAV") + ask_diagnostics + loading +
                         ask_description + "\n");
}

TEST_F(Dialogue, LeadingSpaceAsksForTheNameAgain) {
    // Unlike a no at the confirmation, this repeats the name prompt alone, without the hint.
    const run_result r = answer(" game.wav\ngame.wav\ny\nn\n\n");
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + ask_name + confirm("GAME.WAV") +
                         ask_diagnostics + loading + ask_description + "\n");
}

TEST_F(Dialogue, EmptyNameFailsToOpenAndStartsAgain) {
    // Three empty lines give an empty name, a yes to it and a yes to diagnostics. Only then does
    // opening fail, after the loading message.
    const run_result r = answer("\n\n\ngame.wav\ny\nn\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("") + ask_diagnostics + loading +
                         terminate_hint + ask_name + confirm("GAME.WAV") + ask_diagnostics +
                         loading + ask_description + "\n");
    EXPECT_EQ(r.err, "Cannot open wave file\n" + format_line(44100) + done);
}

TEST_F(Dialogue, FileIsOpenedByItsNameAsTyped) {
    fs::rename(dir / "game.wav", dir / "Game.wav");
    const run_result r = answer("Game.wav\ny\nn\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("GAME.WAV") + ask_diagnostics +
                         loading + ask_description + "\n");
    // The confirmation shows capitals, but the outputs take their stem from the name as typed.
    EXPECT_EQ(files(), (std::vector<std::string>{"Game.cas", "Game.hex", "Game.wav"}));
}

// ^Z, ^z or the end of input at each of the four prompts ends the run and creates nothing.
TEST_F(Dialogue, TerminationAtEveryPrompt) {
    // Entry i holds the answers that lead up to prompt i, and prompts[i] is the output expected by
    // then, so the two lists must keep the same order.
    const std::vector<std::string> before = {"", "game.wav\n", "game.wav\ny\n", "game.wav\ny\nn\n"};
    const std::vector<std::string> prompts = {
        banner + terminate_hint + ask_name,
        banner + terminate_hint + ask_name + confirm("GAME.WAV"),
        banner + terminate_hint + ask_name + confirm("GAME.WAV") + ask_diagnostics,
        through_description()};
    for (size_t i = 0; i < before.size(); ++i) {
        // Only the first two characters count, hence ^zebra; the third case lacks its newline and
        // the last is plain end of input.
        for (const char* end : {"^Z\n", "^zebra\n", "^Z", ""}) {
            // With /f a completed conversion would write three files, so the directory check
            // covers the FSK table too.
            const run_result r = answer(before[i] + end, {"/f"});
            EXPECT_EQ(r.status, 0) << i << end;
            EXPECT_EQ(r.out, prompts[i] + terminated) << i << end;
            EXPECT_EQ(r.err, "") << i << end;
            EXPECT_EQ(files(), std::vector<std::string>{"game.wav"}) << i << end;
        }
    }
}

TEST_F(Dialogue, NoStandardInputAtAll) {
    const run_result r = run_program(tolvane_binary(), {}, dir.path.string(), nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + terminated);
}

TEST_F(Dialogue, CaretAloneIsNotTermination) {
    // The first ^ is taken as a file name and the second as an invalid confirmation, so the
    // question comes twice before the input ends.
    const run_result r = answer("^\n^");
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("^") + confirm("^") + terminated);
}

// A line longer than 79 characters is read as two answers.
// Each answer is one whole line, however long; the description keeps 80 characters.
TEST_F(Dialogue, LongAnswersAreWholeLines) {
    // 148 characters in all, long for a line but within the usual 255-byte limit for a file name.
    const std::string name = std::string(140, 'a') + "game.wav";
    write_bytes(dir / name, wav_header());
    const run_result r = answer(name + "\ny\nn\n" + std::string(300, 'd') + "\n");
    EXPECT_EQ(r.status, 0);
    std::string upper_name = std::string(140, 'A') + "GAME.WAV";
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm(upper_name) + ask_diagnostics +
                         loading + ask_description + "\n");
    EXPECT_EQ(read_text(dir / (std::string(140, 'a') + "game.hex")), std::string(80, 'd') + "\n");
}

// An answer keeps its first 4096 characters and the rest of its line is thrown away: the next
// line is the next answer, as after an ordinary one.
TEST_F(Dialogue, OverlongLinesAreCutAndTheirRestSkipped) {
    // If the other 4,995,904 characters were left in the input, they would be taken as answers to
    // the confirmation. The n sends the dialogue back before any attempt to open this name.
    const std::string name(5'000'000, 'x');
    const run_result r =
        answer(name + "\nn\ngame.wav\ny\nn\n" + std::string(3'000'000, 'd') + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm(std::string(4096, 'X')) +
                         terminate_hint + ask_name + confirm("GAME.WAV") + ask_diagnostics +
                         loading + ask_description + "\n");
    EXPECT_EQ(read_text(dir / "game.hex"), std::string(80, 'd') + "\n");
}

// An endless line (a file of zeros) is read on and on in little memory: with its address space
// held to 64 MiB the program is still reading after twice that much.
TEST_F(Dialogue, EndlessLineNeedsLittleMemory) {
    if (address_sanitized) {
        GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
    }
    // Fetched before the fork, so the child has only system calls left to make.
    const std::string program = tolvane_binary();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // 64 MiB is 67,108,864 bytes. The limit stays in force across execl, so it binds the
        // program itself, while the test process keeps its own.
        const rlimit limit{64u << 20, 64u << 20};
        const int zeros = ::open("/dev/zero", O_RDONLY);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (::setrlimit(RLIMIT_AS, &limit) != 0 || zeros < 0 || nowhere < 0 ||
            ::dup2(zeros, 0) < 0 || ::dup2(nowhere, 1) < 0 || ::dup2(nowhere, 2) < 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // How much the child has read, from the kernel's count; 0 once it has ended.
    auto bytes_read = [pid]() -> uint64_t {
        // Each line of this file is a name and a number, such as "rchar: 4096". The rchar count
        // covers all bytes returned by read calls, even from a device that touches no disk.
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        uint64_t value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") {
                return value;
            }
        }
        return 0;
    };
    int status = 0;
    bool ended = false;
    // The bound on the number of polls only keeps a broken build from hanging the suite.
    for (int poll = 0; poll < 60000 && !ended && bytes_read() < (128u << 20); ++poll) {
        // With WNOHANG the call returns 0 while the child runs and its pid once it has been
        // reaped. The loop then stops, so a reaped pid is not waited for again.
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        ::usleep(1000);
    }
    // Catches a child that died between the last poll and the end of the loop.
    ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
    EXPECT_FALSE(ended) << "ended with status " << status;
    // A reaped pid may already belong to another process, so the signal goes only to a child still
    // running; the blocking wait then clears it away.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

TEST_F(Dialogue, SwitchesAloneStillAsk) {
    const run_result fsk = answer("game.wav\ny\nn\n\n", {"/f"});
    EXPECT_EQ(fsk.out, through_description() + "\n");
    EXPECT_EQ(read_text(dir / "game.fsk"), "\n");

    // The answer replaces what /d set.
    const run_result diag = answer("game.wav\ny\nn\n\n", {"/d"});
    EXPECT_EQ(diag.out, through_description() + "\n");
}

}  // namespace
