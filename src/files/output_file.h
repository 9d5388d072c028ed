// One output file of any program. A regular file (or a new one) is written to a temporary file
// in its directory and renamed over its name only once it is complete, so a failed or
// interrupted run leaves what stood there untouched. A symbolic link is written through: the
// link stays and its target (created when missing) gets the content. A FIFO, a terminal or a
// device (standard output among them) is written in place, as it comes.
#pragma once

#include <cstdio>
#include <string>

struct output_file {
    std::string name;       // as the user gave it, for messages
    std::string path;       // the file that gets the content: `name`, or the end of its links
    std::string temp_name;  // where a regular file is written until it is committed
    FILE* stream = nullptr;
    // The stream's buffer, given so that it has its full size (stdio would take the file's block
    // size); freed when the stream is closed, never while it may still be written.
    char* buffer = nullptr;
    bool in_place = false;  // a FIFO or a device: written straight through, never seeked
};

// Whether the place allows opening `name` for output: a file that exists (through its links)
// and a descriptor are written as they are, a new one (or the temporary of a regular file) needs
// a directory this process may create files in. /dev, where only device nodes belong, never is,
// whatever the permissions say (root may write there). Creates nothing.
bool output_place_allows(const std::string& name);

// Opens `name` for writing. False (errno set) when it cannot be; nothing is then created.
bool open_output(output_file& file, const std::string& name);

// Flushes and closes the stream; true when everything written reached the file.
bool close_output(output_file& file);

// Renames a closed temporary file over its final path (nothing to do in place). False (errno
// set) when the rename fails; the temporary is then still there for `discard_output`.
bool commit_output(output_file& file);

// close_output and commit_output; on failure the temporary is removed and errno kept.
bool finish_output(output_file& file);

// Closes the stream and removes the temporary file, if any.
void discard_output(output_file& file);
