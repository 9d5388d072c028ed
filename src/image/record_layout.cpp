/*
 * Builds and recognises the 132-byte cassette records. cassette_records cuts a file into blocks
 * and passes each to make_record, which pads with zeros and computes the checksum last;
 * classify_record goes the other way and judges checksum and kind separately.
 */
#include "image/record_layout.h"

#include <algorithm>

#include "image/checksum.h"

record_info classify_record(const std::vector<uint8_t>& bytes) {
    record_info info;
    if (!bytes.empty()) {
        info.checksum_ok =
            record_checksum(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.back();
    }
    // The size test comes first, so the bytes indexed here and below exist even for empty input.
    if (bytes.size() != cas_record::size || bytes[0] != cas_record::sync ||
        bytes[1] != cas_record::sync) {
        return info;
    }
    switch (bytes[2]) {
        case cas_record::full:
            info.kind = record_kind::full;
            break;
        case cas_record::partial:
            info.kind = record_kind::partial;
            break;
        case cas_record::end:
            info.kind = record_kind::end;
            break;
        default:
            break;
    }
    return info;
}

std::vector<uint8_t> make_record(uint8_t control, const uint8_t* data, size_t count) {
    std::vector<uint8_t> r(cas_record::size, 0);
    r[0] = r[1] = cas_record::sync;
    r[2] = control;
    if (count > 0) {
        std::copy(data, data + count, r.begin() + cas_record::data_offset);
    }
    if (control == cas_record::partial) {
        // The count takes byte 130, the last data byte, which leaves a partial record room for 127
        // bytes of data.
        r[cas_record::size - 2] = static_cast<uint8_t>(count);
    }
    r.back() = static_cast<uint8_t>(record_checksum(r.data(), cas_record::size));
    return r;
}

std::vector<std::vector<uint8_t>> cassette_records(const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> records;
    size_t at = 0;
    for (; data.size() - at >= cas_record::data_size; at += cas_record::data_size) {
        records.push_back(make_record(cas_record::full, data.data() + at, cas_record::data_size));
    }
    // 300 bytes give two full records, a partial one of 44 and the end record; 256 give no
    // partial.
    if (at < data.size()) {
        records.push_back(make_record(cas_record::partial, data.data() + at, data.size() - at));
    }
    records.push_back(make_record(cas_record::end, nullptr, 0));
    return records;
}
