// tolvane-batch on a collection as people have one: mixed formats, bad records, a file that is
// no recording and a recording that is no tape; run again, it skips what is done; interrupted,
// it goes on where it stopped.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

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
                                                 {"-j", "0", ".", "-o", "o"}}) {
        const run_result r = run_program(tool_binary("tolvane-batch"), args, dir.path.string());
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
