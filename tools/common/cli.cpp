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

namespace {

// A value parsed by `parse` and found within [least, most]; else the message for it.
template <typename T, typename Parse>
std::string ranged_option(const char* name, const char* text, T least, T most, T& value,
                          Parse parse, const char* what) {
    T v{};
    if (!parse(text, v) || v < least || v > most) {
        return bad_value(name, text,
                         std::string(what) + " " +
                             range_text(static_cast<double>(least), static_cast<double>(most)));
    }
    value = v;
    return "";
}

}  // namespace

std::string number_option(const char* name, const char* text, double least, double most,
                          double& value) {
    return ranged_option(name, text, least, most, value, parse_number, "a number");
}

std::string count_option(const char* name, const char* text, uint32_t least, uint32_t most,
                         uint32_t& value) {
    return ranged_option(name, text, least, most, value, parse_count, "a whole number");
}

std::string getopt_problem(int result, char** argv) {
    const std::string arg = argv[optind - 1];
    if (result == ':') {
        return arg + " needs a value (see --help)";
    }
    return "unknown option " + arg + " (see --help)";
}
