// tolvane-batch: a whole collection of recordings in one command, in parallel and resumable:
// tolvane-prep for each (its image, report page and outcome), and a summary of all.
#include "batch_request.h"
#include "companion.h"

int main(int argc, char** argv) {
    return run_companion({"tolvane-batch", batch_help_text}, argc, argv, parse_arguments,
                         run_batch);
}
