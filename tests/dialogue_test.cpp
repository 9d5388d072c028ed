// The dialogue, end to end through a pipe on standard input.
#include <gtest/gtest.h>

#include "run_program.h"
#include "test_files.h"
#include "transcripts.h"
#include "wav_builder.h"

namespace {

using namespace text;

struct Dialogue : testing::Test {
    temp_dir dir;
    Dialogue() { write_bytes(dir / "game.wav", wav_header()); }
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
    EXPECT_EQ(files(), (std::vector<std::string>{"game.cas", "game.hex", "game.wav"}));
}

TEST_F(Dialogue, EnterAloneMeansYes) {
    const run_result r = answer("game.wav\n\n\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, through_description() + "File : GAME.WAV\n\n");
    EXPECT_EQ(read_text(dir / "game.hex"), "\n");
}

TEST_F(Dialogue, AnswerLettersAreTheirFirstCharacterUpperCased) {
    for (const char* yes : {"y", "Y", "yes", "Yx"}) {
        const run_result r = answer(std::string("game.wav\n") + yes + "\n" + yes + "\n\n");
        EXPECT_EQ(r.out, through_description() + "File : GAME.WAV\n\n") << yes;
    }
    for (const char* no : {"n", "no", "N"}) {
        const run_result r = answer(std::string("game.wav\ny\n") + no + "\n\n");
        EXPECT_EQ(r.out, through_description() + "\n") << no;
    }
}

TEST_F(Dialogue, OtherAnswersRepeatTheQuestion) {
    const run_result r = answer("game.wav\n yes\nq\ny\nx\n\tn\nn\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("GAME.WAV") +
                         confirm("GAME.WAV") + confirm("GAME.WAV") + ask_diagnostics +
                         ask_diagnostics + ask_diagnostics + loading + ask_description + "\n");
}

TEST_F(Dialogue, NoGoesBackToTheStart) {
    const run_result r = answer("other.wav\nn\ngame.wav\ny\nn\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("OTHER.WAV") + terminate_hint +
                         ask_name + confirm("GAME.WAV") + ask_diagnostics + loading +
                         ask_description + "\n");
}

TEST_F(Dialogue, LeadingSpaceAsksForTheNameAgain) {
    const run_result r = answer(" game.wav\ngame.wav\ny\nn\n\n");
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + ask_name + confirm("GAME.WAV") +
                         ask_diagnostics + loading + ask_description + "\n");
}

TEST_F(Dialogue, EmptyNameFailsToOpenAndStartsAgain) {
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
    EXPECT_EQ(files(), (std::vector<std::string>{"Game.cas", "Game.hex", "Game.wav"}));
}

// ^Z, ^z or the end of input at each of the four prompts ends the run and creates nothing.
TEST_F(Dialogue, TerminationAtEveryPrompt) {
    const std::vector<std::string> before = {"", "game.wav\n", "game.wav\ny\n", "game.wav\ny\nn\n"};
    const std::vector<std::string> prompts = {
        banner + terminate_hint + ask_name,
        banner + terminate_hint + ask_name + confirm("GAME.WAV"),
        banner + terminate_hint + ask_name + confirm("GAME.WAV") + ask_diagnostics,
        through_description()};
    for (size_t i = 0; i < before.size(); ++i) {
        for (const char* end : {"^Z\n", "^zebra\n", "^Z", ""}) {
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
    const run_result r = answer("^\n^");
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm("^") + confirm("^") + terminated);
}

// A line longer than 79 characters is read as two answers.
// Each answer is one whole line, however long; the description keeps 80 characters.
TEST_F(Dialogue, LongAnswersAreWholeLines) {
    const std::string name = std::string(140, 'a') + "game.wav";
    write_bytes(dir / name, wav_header());
    const run_result r = answer(name + "\ny\nn\n" + std::string(300, 'd') + "\n");
    EXPECT_EQ(r.status, 0);
    std::string upper_name = std::string(140, 'A') + "GAME.WAV";
    EXPECT_EQ(r.out, banner + terminate_hint + ask_name + confirm(upper_name) + ask_diagnostics +
                         loading + ask_description + "\n");
    EXPECT_EQ(read_text(dir / (std::string(140, 'a') + "game.hex")), std::string(80, 'd') + "\n");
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
