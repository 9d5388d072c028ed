/*
 * Tells which texts tolvane would take for switches, and writes relative paths so that they cannot
 * look like options.
 */
#include "converter_arguments.h"

#include "files/file_identity.h"

bool converter_switch(const std::string& text) {
    if (text == "--help" || text == "--version") {
        return true;
    }
    if (text.empty() || text[0] != '/') {
        return false;
    }
    // "/tmp/x" is tested by "/tmp": where that is a directory the text is a path, not a switch.
    // "/d" has no second slash and is a switch.
    const size_t second = text.find('/', 1);
    return second == std::string::npos || !is_directory(text.substr(0, second));
}

std::string path_argument(const std::string& path) {
    return path.empty() || path[0] == '/' ? path : "./" + path;
}
