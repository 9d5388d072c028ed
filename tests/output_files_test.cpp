// Output files are written beside their final names and renamed into place only when complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "driver/output_files.h"
#include "memory_conversion.h"
#include "test_files.h"

namespace {

// A stream whose writes fail once `room` bytes have gone through, like a disk that fills up.
struct failing_sink {
    size_t room;
};

FILE* stream_that_fills_after(failing_sink& sink) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, size_t size) -> ssize_t {
        auto* s = static_cast<failing_sink*>(cookie);
        if (size > s->room) {
            return -1;
        }
        s->room -= size;
        return static_cast<ssize_t>(size);
    };
    FILE* f = fopencookie(&sink, "w", io);
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

TEST(OutputFiles, CommitRenamesCompleteFilesIntoPlace) {
    temp_dir dir;
    write_text(dir / "game.hex", "old\n");
    output_set outputs;
    memory_stream err;
    ASSERT_TRUE(create_output(outputs.hex, (dir / "game.hex").string(), err.stream));
    ASSERT_TRUE(create_output(outputs.cas, (dir / "game.cas").string(), err.stream));
    std::fputs("new\n", outputs.hex.stream);
    // Until the commit the old file stands and the new one is a temporary beside it.
    EXPECT_EQ(read_text(dir / "game.hex"), "old\n");
    EXPECT_EQ(list_dir(dir.path).size(), 3u);
    ASSERT_TRUE(commit_outputs(outputs, err.stream));
    EXPECT_EQ(read_text(dir / "game.hex"), "new\n");
    EXPECT_EQ(read_text(dir / "game.cas"), "");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"game.cas", "game.hex"}));
    struct stat st;
    ASSERT_EQ(::stat((dir / "game.cas").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(err.text(), "");
}

TEST(OutputFiles, FailedWriteRemovesEveryTemporaryAndKeepsOldFiles) {
    temp_dir dir;
    write_text(dir / "game.hex", "old listing\n");
    write_text(dir / "game.cas", "old image");
    output_set outputs;
    memory_stream err;
    ASSERT_TRUE(create_output(outputs.fsk, (dir / "game.fsk").string(), err.stream));
    ASSERT_TRUE(create_output(outputs.hex, (dir / "game.hex").string(), err.stream));
    ASSERT_TRUE(create_output(outputs.cas, (dir / "game.cas").string(), err.stream));
    // The image's disk fills part-way through the run.
    std::fclose(outputs.cas.stream);
    failing_sink sink{10};
    outputs.cas.stream = stream_that_fills_after(sink);
    std::fwrite("0123456789abcdef", 1, 16, outputs.cas.stream);
    std::fputs("listing\n", outputs.hex.stream);
    EXPECT_FALSE(commit_outputs(outputs, err.stream));
    EXPECT_EQ(err.text(), "Cannot write file " + (dir / "game.cas").string() + "\n");
    EXPECT_EQ(read_text(dir / "game.hex"), "old listing\n");
    EXPECT_EQ(read_text(dir / "game.cas"), "old image");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"game.cas", "game.hex"}));
}

TEST(OutputFiles, CannotCreateInAMissingDirectory) {
    temp_dir dir;
    output_file file;
    memory_stream err;
    const std::string name = (dir / "missing" / "game.hex").string();
    EXPECT_FALSE(create_output(file, name, err.stream));
    EXPECT_EQ(err.text(), "Cannot create file " + name + "\n");
    EXPECT_EQ(file.stream, nullptr);
}

// Where an output may be made, decided without making anything: an existing file, device,
// FIFO or descriptor as it is, a new file only in a directory that takes new files and never in
// /dev (root may write there, so permissions alone do not tell).
TEST(OutputFiles, PlaceAllowsOutputOnlyWhereAFileCanBeMade) {
    temp_dir dir;
    write_text(dir / "old.hex", "old\n");
    ASSERT_EQ(::mkfifo((dir / "fifo.cas").c_str(), 0600), 0);
    fs::create_symlink("/dev/tolvane-no-such-node", dir / "to-dev.cas");
    fs::create_symlink("missing/x.cas", dir / "to-missing.cas");
    fs::create_symlink("/dev/stdout", dir / "to-stdout.cas");
    fs::create_symlink("old.hex", dir / "to-old.hex");
    struct place_case {
        std::string name;
        bool allowed;
    };
    for (const place_case& p : {
             place_case{"/dev/stcas", false},
             place_case{"/dev/sthex", false},
             place_case{"/dev/../dev/stcas", false},
             place_case{(dir / "to-dev.cas").string(), false},
             place_case{(dir / "missing" / "game.cas").string(), false},
             place_case{(dir / "to-missing.cas").string(), false},
             place_case{"/dev/null", true},
             place_case{"/dev/stdout", true},
             place_case{"/proc/self/fd/1", true},
             place_case{(dir / "to-stdout.cas").string(), true},
             place_case{(dir / "fifo.cas").string(), true},
             place_case{(dir / "new.cas").string(), true},
             place_case{(dir / "old.hex").string(), true},
             place_case{(dir / "to-old.hex").string(), true},
         }) {
        EXPECT_EQ(output_place_allows(p.name), p.allowed) << p.name;
    }
    EXPECT_FALSE(fs::exists("/dev/stcas"));
    EXPECT_EQ(list_dir(dir.path),
              (std::vector<std::string>{"fifo.cas", "old.hex", "to-dev.cas", "to-missing.cas",
                                        "to-old.hex", "to-stdout.cas"}));
}

TEST(OutputFiles, DiscardLeavesNothingBehind) {
    temp_dir dir;
    output_set outputs;
    memory_stream err;
    ASSERT_TRUE(create_output(outputs.hex, (dir / "game.hex").string(), err.stream));
    std::fputs("partial\n", outputs.hex.stream);
    discard_outputs(outputs);
    EXPECT_TRUE(list_dir(dir.path).empty());
}

}  // namespace

namespace {

// The last of three renames fails (a directory has taken the image's name meanwhile): the
// failure is reported, no temporary stays, and the files renamed before keep what they got.
TEST(OutputFiles, RenameFailingPartWayThroughTheCommit) {
    temp_dir dir;
    output_set outputs;
    memory_stream err;
    ASSERT_TRUE(create_output(outputs.fsk, (dir / "game.fsk").string(), err.stream));
    ASSERT_TRUE(create_output(outputs.hex, (dir / "game.hex").string(), err.stream));
    ASSERT_TRUE(create_output(outputs.cas, (dir / "game.cas").string(), err.stream));
    std::fputs("table\n", outputs.fsk.stream);
    std::fputs("listing\n", outputs.hex.stream);
    fs::create_directory(dir / "game.cas");
    write_text(dir / "game.cas" / "inside", "x");
    EXPECT_FALSE(commit_outputs(outputs, err.stream));
    EXPECT_EQ(err.text(), "Cannot write file " + (dir / "game.cas").string() + "\n");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"game.cas", "game.fsk", "game.hex"}));
    EXPECT_EQ(read_text(dir / "game.hex"), "listing\n");
    EXPECT_TRUE(fs::is_directory(dir / "game.cas"));
}

}  // namespace
