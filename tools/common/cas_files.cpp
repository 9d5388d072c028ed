/*
 * Walks the image's chunks once, in order, and gathers record data into the file currently open. A
 * file opens at the first "data" chunk of the image or after an end record, and oddities are noted
 * in its problems instead of stopping the walk.
 */
#include "cas_files.h"

namespace {

constexpr size_t data_size = cas_record::data_size;

std::string record_name(size_t number, const cas_chunk& c) {
    return "record " + std::to_string(number) + " (offset " + std::to_string(c.offset) + ")";
}

}  // namespace

std::vector<tape_file> files_in_image(const std::vector<cas_chunk>& chunks) {
    std::vector<tape_file> files;
    bool open = false;
    size_t number = 0;
    for (const cas_chunk& c : chunks) {
        if (c.id != "data") {
            continue;
        }
        // Nonstandard records count too, so a number is a position among the "data" chunks.
        ++number;
        if (!open) {
            files.emplace_back();
            open = true;
        }
        tape_file& file = files.back();
        const record_info info = classify_record(c.payload);
        if (info.kind == record_kind::nonstandard) {
            file.problems.push_back(record_name(number, c) + " is not a standard record; left out");
            continue;
        }
        // A bad checksum is only reported; the data is still taken.
        if (!info.checksum_ok) {
            file.problems.push_back(record_name(number, c) + " has a bad checksum");
        }
        const uint8_t* data = c.payload.data() + cas_record::data_offset;
        size_t count = 0;
        if (info.kind == record_kind::full) {
            count = data_size;
        } else if (info.kind == record_kind::partial) {
            // The count sits in the data area itself, so at most 127 bytes can be valid: a count
            // of 200 is reported and cut to 127.
            count = data[data_size - 1];
            if (count >= data_size) {
                file.problems.push_back(record_name(number, c) + " gives a count of " +
                                        std::to_string(count) + " bytes; 127 taken");
                count = data_size - 1;
            }
        } else {
            open = false;
        }
        file.data.insert(file.data.end(), data, data + count);
    }
    if (open) {
        files.back().problems.push_back("the last file has no end record");
    }
    return files;
}
