// The fuzz targets' entry points over their seed corpora and every saved regression input.
#include <gtest/gtest.h>

#include "fuzz_entries.h"
#include "run_program.h"
#include "test_files.h"

namespace {

struct target {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
};

// Each name doubles as a folder name, below the seed directory and below the regression directory,
// so a renamed target needs both folders renamed.
const target targets[] = {{"wave_header", fuzz_wave_header},
                          {"conversion", fuzz_conversion},
                          {"dialogue", fuzz_dialogue},
                          {"cas_image", fuzz_cas_image}};

size_t run_all(const target& t, const fs::path& dir) {
    size_t count = 0;
    // directory_iterator throws on a missing directory, so that case counts as no inputs; a target
    // without saved regressions passes this way.
    if (!fs::is_directory(dir)) {
        return 0;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::vector<uint8_t> input = read_bytes(entry.path());
        EXPECT_EQ(t.entry(input.data(), input.size()), 0) << entry.path();
        ++count;
    }
    return count;
}

TEST(FuzzInputs, SeedsAndRegressionsRunCleanly) {
    temp_dir seeds;
    ASSERT_EQ(
        run_program(tool_binary("make_seeds"), {seeds.path.string()}, seeds.path.string()).status,
        0);
    for (const target& t : targets) {
        // At least one seed must have run, so an empty or misnamed seed folder fails here; the
        // regression count below is ignored.
        EXPECT_GT(run_all(t, seeds / t.name), 0u) << t.name;
        run_all(t, fs::path(TOLVANE_FUZZ_REGRESSIONS) / t.name);
        EXPECT_EQ(t.entry(nullptr, 0), 0) << t.name;
    }
}

}  // namespace
