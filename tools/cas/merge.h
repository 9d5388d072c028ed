// tolvane-cas merge: several takes of one tape make one image. The takes are aligned (see
// alignment.h), checked to be of one tape, and each record of the tape is made from its copies
// (see record_merge.h). The first take gives the description, baud and "fsk " chunks, where
// they stood between its records. A note of every record repaired, ambiguous or bad goes
// beside the image.
#pragma once

#include <string>
#include <vector>

struct merge_request {
    std::vector<std::string> takes;
    std::string out;
    bool force = false;  // replace an existing file; merge takes that do not look like one tape
    bool quiet = false;  // no progress on standard error
};

// 0 when every record is good or repaired, 2 when some stay ambiguous or bad, 1 on an error.
int merge_takes(const merge_request& request);
