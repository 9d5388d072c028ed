#include "driver/dialogue.h"

#include <string>

namespace {

// One answer: one whole line. It keeps its first `max_answer` characters (the longest path
// there is) and the rest of a longer line is read and thrown away, so that an endless line (a
// file of zeros on standard input) does not fill the memory.
constexpr size_t max_answer = 4096;

struct answer {
    std::string line;  // without its line break
};

// False when the user ended the dialogue; "Terminated by ^Z" is then printed.
bool read_answer(conversion& c, answer& a) {
    std::fflush(c.io.err);
    std::fflush(c.io.out);
    a.line.clear();
    int ch = 0;
    while ((ch = getc_unlocked(c.io.in)) != EOF && ch != '\n') {
        if (a.line.size() < max_answer) {
            a.line.push_back(static_cast<char>(ch));
        }
    }
    const bool got = ch == '\n' || !a.line.empty();
    if (!got ||
        (a.line.size() >= 2 && a.line[0] == '^' && (a.line[1] == 'Z' || a.line[1] == 'z'))) {
        std::fputs("Terminated by ^Z\n", c.io.out);
        return false;
    }
    return true;
}

// Enter alone means Y.
char answer_letter(const answer& a) {
    return a.line.empty() ? 'Y' : upper_char(a.line[0]);
}

enum class step { start, ask_name, confirm, diagnostics, open_file, describe };

// The question each asking step puts; the confirmation first names the file.
void ask(conversion& c, step at, const run_inputs& in) {
    FILE* out = c.io.out;
    switch (at) {
        case step::ask_name:
            std::fputs("\nEnter .wav file to be converted : ", out);
            break;
        case step::confirm:
            std::fprintf(out, "\nLoading file %s\n", in.wave_name.c_str());
            std::fputs("\nIs this correct Y)es or N)o : ", out);
            break;
        case step::diagnostics:
            std::fputs("\nPrint diagnostic data Y)es or N)o : ", out);
            break;
        default:
            std::fputs("\nEnter description : ", out);
            break;
    }
}

}  // namespace

int run_dialogue(conversion& c, run_inputs& in, FILE* (*open_wave)(const std::string& path)) {
    answer a;
    std::fputs("\n\nTolvane version April 20, 1997\n", c.io.out);
    step at = step::start;
    for (;;) {
        if (at == step::start) {
            std::fputs("\nEnter ^Z or hit Control Z to terminate\n", c.io.out);
            at = step::ask_name;
            continue;
        }
        if (at == step::open_file) {
            std::fputs("\nLoading data from wave file.\n", c.io.out);
            c.wave.wave_file = open_wave(in.wave_path);
            if (c.wave.wave_file == nullptr) {
                std::fputs("Cannot open wave file\n", c.io.err);
                at = step::start;
            } else {
                at = step::describe;
            }
            continue;
        }
        ask(c, at, in);
        if (!read_answer(c, a)) {
            return 0;
        }
        const char letter = answer_letter(a);
        switch (at) {
            case step::ask_name:
                in.wave_path = a.line;
                in.wave_name = upper_case(in.wave_path);
                if (in.wave_name[0] != ' ') {
                    at = step::confirm;
                }
                break;
            case step::confirm:
                at = letter == 'Y' ? step::diagnostics : letter == 'N' ? step::start : at;
                break;
            case step::diagnostics:
                if (letter == 'Y' || letter == 'N') {
                    c.diagnostics = letter == 'Y';
                    at = step::open_file;
                }
                break;
            default:
                in.description = a.line.substr(0, max_description);
                return -1;
        }
    }
}
