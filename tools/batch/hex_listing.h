// The listing of a tape image's records, as the converter writes it beside its image: the
// description, then a line per record: the gap in ms (5 digits at least), the count, every
// byte in hex, the checksum computed and "ok" or "bad".
#pragma once

#include <string>
#include <vector>

#include "image/chunks.h"

std::string hex_listing(const std::vector<cas_chunk>& chunks);
