#pragma once

#include "conversion.h"

// The converter's entry routine. Returns the exit status: 0 for a normal run, the usage text and
// the user's ending of the dialogue, 255 for a fatal error.
int tolvane_main(int argc, char** argv, const console& io);
