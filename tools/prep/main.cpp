// tolvane-prep: restores a recording of a tape. It demodulates the tape as well as the signal
// allows and writes what it found: a clean recording for the converter, the tape image, a report.
#include "companion.h"
#include "prep_request.h"

int main(int argc, char** argv) {
    return run_companion({"tolvane-prep", prep_help_text}, argc, argv, parse_arguments, prepare);
}
