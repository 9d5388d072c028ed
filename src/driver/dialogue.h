#pragma once

#include "conversion.h"
#include "driver/run_inputs.h"

// Asks for the wave file, a confirmation, diagnostics and a description; opens the wave file.
// Returns -1 to go on, or 0 when the user ends the dialogue (^Z or end of input).
int run_dialogue(conversion& c, run_inputs& in);
