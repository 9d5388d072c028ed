#include "driver/tolvane_main.h"

#include <cstring>

#include "decoder/process_wave.h"
#include "driver/command_line.h"
#include "driver/dialogue.h"
#include "driver/output_files.h"
#include "driver/run_inputs.h"
#include "files/file_identity.h"
#include "wave/wave_header.h"

namespace {

// An output name that is the recording itself, by name or as the same file, stops the run
// before anything is created: the recording may be the only copy of the tape.
bool outputs_spare_the_wave(const conversion& c, const run_inputs& in) {
    for (const char* extension : {"fsk", "hex", "cas"}) {
        const std::string name = output_name(in.wave_path, extension);
        if (name.ends_with("fsk") && !c.fsk_table) {
            continue;
        }
        if (name == in.wave_path || same_file(c.wave.wave_file, name)) {
            std::fprintf(c.io.err, "Output file %s is the wave file itself.\n",
                         upper_case(name).c_str());
            return false;
        }
    }
    return true;
}

// An output that would have to be made where no file can be (in /dev, as `tolvane /dev/stdin`
// would make /dev/stcas, or in a directory that does not let this process create files) stops
// the run before any output is created, with the message creating it would give.
bool outputs_can_be_made(const conversion& c, const run_inputs& in) {
    for (const char* extension : {"fsk", "hex", "cas"}) {
        if (extension[0] == 'f' && !c.fsk_table) {
            continue;
        }
        const std::string name = output_name(in.wave_path, extension);
        if (!output_place_allows(name)) {
            std::fprintf(c.io.err, "Cannot create file %s\n", name.c_str());
            return false;
        }
    }
    return true;
}

// The output names replace the last three characters of the file's own name, the part after
// its last "/": a shorter one leaves nothing to replace.
bool names_outputs(const run_inputs& in) {
    const size_t slash = in.wave_path.rfind('/');
    const size_t own =
        slash == std::string::npos ? in.wave_path.size() : in.wave_path.size() - slash - 1;
    return own >= 3;
}

// Creates the output files, in the order fsk, hex, cas.
bool create_outputs(conversion& c, const run_inputs& in, output_set& outputs) {
    if (c.fsk_table) {
        if (!create_output(outputs.fsk, output_name(in.wave_path, "fsk"), c.io.err)) {
            return false;
        }
        c.fsk_file = outputs.fsk.stream;
    }
    if (!create_output(outputs.hex, output_name(in.wave_path, "hex"), c.io.err) ||
        !create_output(outputs.cas, output_name(in.wave_path, "cas"), c.io.err)) {
        return false;
    }
    c.hex_file = outputs.hex.stream;
    c.cas_file = outputs.cas.stream;
    return true;
}

// The image's "FUJI" and "baud" chunks, and the description as the first line of the text files.
void write_headers(conversion& c, const run_inputs& in) {
    const auto length = static_cast<uint32_t>(in.description.size());
    set_chunk_header(c.chunk, "FUJI", length, 0);
    in.description.copy(reinterpret_cast<char*>(c.chunk.payload()), length);
    write_chunk(c.chunk, c.cas_file);

    set_chunk_header(c.chunk, "baud", 0, 600);
    write_chunk(c.chunk, c.cas_file);

    if (c.fsk_table) {
        std::fprintf(c.fsk_file, "%.*s\n", static_cast<int>(length), in.description.c_str());
    }
    std::fprintf(c.hex_file, "%.*s\n", static_cast<int>(length), in.description.c_str());
}

void close_wave(conversion& c) {
    if (c.wave.wave_file != nullptr) {
        std::fclose(c.wave.wave_file);
        c.wave.wave_file = nullptr;
    }
}

// Closes the wave file and commits the outputs; releases the sample table. False when an
// output could not be written.
bool close_files(conversion& c, output_set& outputs) {
    close_wave(c);
    c.fsk_file = c.hex_file = c.cas_file = nullptr;
    const bool written = commit_outputs(outputs, c.io.err);
    c.table.sample_tbl.reset();
    return written;
}

// An early end: whatever is open is closed and no output file is left behind.
int end_early(conversion& c, output_set& outputs, int status) {
    close_wave(c);
    discard_outputs(outputs);
    return status;
}

}  // namespace

int tolvane_main(int argc, char** argv, const console& io) {
    // "--version" anywhere: the version and nothing else, before anything is opened.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(io.out, "tolvane %s\n", TOLVANE_VERSION);
            return 0;
        }
    }
    conversion c;
    c.io = io;
    output_set outputs;
    if (!allocate_sample_table(c.table)) {
        std::fputs("\nCannot allocate buffer, insufficient memory.\n", c.io.err);
        return 255;
    }
    run_inputs in;
    int status = scan_command_line(argc, argv, c, in);
    if (status < 0 && in.non_switch_args == 0) {
        status = run_dialogue(c, in);
    }
    if (status >= 0) {
        return end_early(c, outputs, status);
    }

    if (!check_wave_header(c)) {
        return end_early(c, outputs, 255);
    }
    if (c.diagnostics) {
        std::fprintf(c.io.out, "File : %s\n", in.wave_name.c_str());
    }
    if (!names_outputs(in)) {
        std::fprintf(c.io.err, "Cannot make output file names from %s\n", in.wave_name.c_str());
        return end_early(c, outputs, 255);
    }
    if (!outputs_spare_the_wave(c, in) || !outputs_can_be_made(c, in)) {
        return end_early(c, outputs, 255);
    }
    if (!create_outputs(c, in, outputs)) {
        return end_early(c, outputs, 255);
    }
    write_headers(c, in);

    c.fsk_line_start = true;
    process_wave(c);
    if (!close_files(c, outputs)) {
        return 255;
    }
    std::fputs("\nDone processing.\n", c.io.err);
    return 0;
}
