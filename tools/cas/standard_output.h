// Standard output checked: text printed into a full disk, a closed pipe or /dev/full is an
// error the user hears of, not a listing silently lost.
#pragma once

// Flushes and closes standard output. False, with one line on standard error, when anything
// written to it was lost.
bool finish_standard_output();
