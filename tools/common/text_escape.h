// Text taken from a file (a chunk id, a description) shown on a terminal: control characters and
// bytes outside ASCII could move the cursor, clear the screen or garble the line, so they are
// shown as \xNN, and a backslash as \\.
#pragma once

#include <string>
#include <string_view>

std::string escaped(std::string_view text);
