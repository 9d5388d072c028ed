// The arguments the batch hands to tolvane, which reads any argument that begins with "/" as
// its switches (unless it is a path whose first directory exists), and "--help" and
// "--version" wherever they stand.
#pragma once

#include <string>

// True when tolvane would read `text` as a switch rather than as a name or a description.
bool converter_switch(const std::string& text);

// `path` as an argument no program reads as an option: a relative path gets "./" before it.
std::string path_argument(const std::string& path);
