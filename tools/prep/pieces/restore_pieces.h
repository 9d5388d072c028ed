// Restores a long recording on several threads: pieces of it (see piece_plan) each through a
// chain of its own, read from its own handle on the file, their findings joined (see
// event_tape) and the tape regenerated from them in order.
#pragma once

#include <optional>

#include "progress.h"
#include "restorer.h"
#include "source.h"

// What restoring the whole of `source` on `options.jobs` threads found, with the restored
// recording handed to `sink`; nothing (and nothing handed on) when the recording is too short
// for two pieces, cannot be opened again, or two neighbouring pieces cannot be joined. The
// samples read as 0 (see read_frames) are counted into `rec` as one read would count them.
std::optional<restore_result> restore_in_pieces(recording& rec, int source,
                                                const restore_options& options,
                                                const sample_sink& sink, progress& bar);
