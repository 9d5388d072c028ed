#pragma once

#include "conversion.h"
#include "driver/run_inputs.h"

// Asks for the wave file, a confirmation, diagnostics and a description; opens the wave file.
// Returns -1 to go on, or 0 when the user ends the dialogue (^Z or end of input). `open_wave`
// opens the file named in the dialogue.
int run_dialogue(conversion& c, run_inputs& in,
                 FILE* (*open_wave)(const std::string& path) = open_wave_file);
