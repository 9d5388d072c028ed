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

namespace {

// What getopt_long's return of '?' or ':' means, in one line: an unknown option or a missing
// value. `argv` and `optind` as getopt_long left them.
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

}  // namespace

option_reader::option_reader(int count, char** words, const char* own, const option* options)
    : argc(count), argv(words), shorts(std::string(":h") + own), longs(options) {
    // The messages are this program's own, and a second reading starts from the beginning.
    opterr = 0;
    optind = 1;
}

bool option_reader::next() {
    int index = -1;
    id = getopt_long(argc, argv, shorts.c_str(), longs, &index);
    name = index >= 0 ? longs[index].name : nullptr;
    value = optarg;
    if (id == 'h' || id == option_help) {
        line.help = true;
    } else if (id == option_version) {
        line.version = true;
    } else if (id == '?' || id == ':') {
        line.problem = getopt_problem(id, argv);
    }
    return id != -1 && !line.settled();
}

std::vector<std::string> option_reader::operands() const {
    return {argv + optind, argv + argc};
}
