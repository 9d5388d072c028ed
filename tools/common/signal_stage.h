// One step of what happens to the tape's signal on its way to the file: each takes a block of
// samples and gives it back changed, knowing only where the block stands in the recording.
#pragma once

#include <cstddef>
#include <cstdint>

struct signal_stage {
    virtual ~signal_stage() = default;
    // `x` holds `count` samples, the first of them sample `first` of the recording.
    virtual void run(double* x, size_t count, uint64_t first) = 0;
};
