#include "cli.h"

#include <cstdio>

#include "numbers.h"

namespace {

std::string range_text(double least, double most) {
    char text[96];
    std::snprintf(text, sizeof text, "from %g to %g", least, most);
    return text;
}

}  // namespace

std::string bad_value(const char* name, const char* text, const std::string& allowed) {
    return std::string("bad value for --") + name + ": \"" + text + "\" (" + allowed + ")";
}

void print_version(const char* program) {
    std::printf("%s %s\n", program, TOLVANE_VERSION);
}

std::string number_option(const char* name, const char* text, double least, double most,
                          double& value) {
    double v = 0;
    if (!parse_number(text, v) || v < least || v > most) {
        return bad_value(name, text, "a number " + range_text(least, most));
    }
    value = v;
    return "";
}

std::string count_option(const char* name, const char* text, uint32_t least, uint32_t most,
                         uint32_t& value) {
    uint32_t v = 0;
    if (!parse_count(text, v) || v < least || v > most) {
        return bad_value(name, text, "a whole number " + range_text(least, most));
    }
    value = v;
    return "";
}

std::string getopt_problem(int result, char** argv) {
    const std::string arg = argv[optind - 1];
    if (result == ':') {
        return arg + " needs a value (see --help)";
    }
    return "unknown option " + arg + " (see --help)";
}
