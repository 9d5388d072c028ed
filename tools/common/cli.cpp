#include "cli.h"

#include <cstdio>
#include <cstring>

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
    // A short option's letter is in optopt; within a cluster ("-s.wav") optind still points at
    // the cluster, so the argument before it names some other option.
    const auto short_option_in = [](const char* arg, int letter) {
        return arg != nullptr && arg[0] == '-' && arg[1] != '-' &&
               std::strchr(arg + 1, letter) != nullptr;
    };
    const char* current = argv[optind];
    const char* previous = optind > 0 ? argv[optind - 1] : nullptr;
    std::string name;
    if (optopt > 0 && optopt < 256 &&
        (short_option_in(current, optopt) || short_option_in(previous, optopt))) {
        name = std::string("-") + static_cast<char>(optopt);
    } else if (previous != nullptr) {
        name = previous;
        name = name.substr(0, name.find('='));  // --opt=VALUE: the option, not its value
    }
    if (result == ':') {
        return name + " needs a value (see --help)";
    }
    if (optopt != 0 && previous != nullptr && name != previous && name.rfind("--", 0) == 0) {
        return name + " takes no value (see --help)";
    }
    return "unknown option " + name + " (see --help)";
}
