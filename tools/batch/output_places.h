// Where each recording's outputs go under the output directory: a place of its own for every
// recording, so that no recording's outputs replace another's.
#pragma once

#include <string>
#include <vector>

struct recording_job;

// The output files a place holds: NAME.wav, NAME.cas, NAME.hex and NAME.html, NAME being the
// place's last component.
std::vector<std::string> files_of_place(const std::string& place);

// Gives every job its `relative` place and `name`, from `found` (its path under the directory
// named, or its file name). A place is that path without its extension; recordings whose
// places would be one keep their extensions (x/tape.flac, x/tape.wav), and a place still taken
// (the same name under two inputs) gets a number (side, side-2), in the jobs' order.
void assign_places(std::vector<recording_job>& jobs, const std::vector<std::string>& found);
