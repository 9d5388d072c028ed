// tolvane-encode: writes the recording of a tape from a cassette image or a data file.
#include "companion.h"
#include "encode_request.h"

int main(int argc, char** argv) {
    return run_companion({"tolvane-encode", encode_help_text}, argc, argv, parse_arguments, encode);
}
