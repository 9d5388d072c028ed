/*
 * Turns the bytes of a cassette image into chunks and chunks back into bytes. Reading goes through
 * index_cas, which walks from header to header and checks each length; parse_cas then copies the
 * payloads from the spans it made. Writing goes through put_chunk_header, which append_chunk calls
 * before it adds the payload.
 */
#include "image/chunks.h"

#include <algorithm>
#include <cstdio>

std::string index_cas(const std::vector<uint8_t>& bytes, std::vector<chunk_span>& spans) {
    spans.clear();
    if (bytes.size() < chunk_header_size || std::string(bytes.begin(), bytes.begin() + 4) != "FUJI") {
        return "not a cassette image: it does not begin with a \"FUJI\" chunk";
    }
    char message[96];
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < chunk_header_size) {
            std::snprintf(message, sizeof message, "chunk header at offset %zu is cut short", at);
            return message;
        }
        chunk_span c;
        c.offset = static_cast<uint32_t>(at);
        std::copy(bytes.begin() + at, bytes.begin() + at + 4, c.id);
        c.length = read_le16(&bytes[at + 4]);
        c.aux = read_le16(&bytes[at + 6]);
        // The header is known to fit, so this subtraction cannot wrap: in a 20-byte image a chunk
        // at 8 has 4 bytes left, and a length of 5 is refused.
        if (bytes.size() - at - chunk_header_size < c.length) {
            std::snprintf(message, sizeof message,
                          "chunk at offset %zu runs past the end of the file", at);
            return message;
        }
        at += chunk_header_size + c.length;
        spans.push_back(c);
    }
    return "";
}

std::string parse_cas(const std::vector<uint8_t>& bytes, std::vector<cas_chunk>& chunks) {
    chunks.clear();
    std::vector<chunk_span> spans;
    const std::string bad = index_cas(bytes, spans);
    if (!bad.empty()) {
        // Spans found before the fault are dropped here, so a failed parse leaves `chunks` empty.
        return bad;
    }
    for (const chunk_span& s : spans) {
        const auto payload = bytes.begin() + s.offset + chunk_header_size;
        chunks.push_back({s.offset, std::string(s.id, 4), s.length, s.aux,
                          std::vector<uint8_t>(payload, payload + s.length)});
    }
    return "";
}

void put_chunk_header(uint8_t* header, const char* id, uint32_t length, uint32_t aux) {
    // Four characters are copied without a terminator, so a short id needs padding, as in "fsk ".
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(id[i]);
    }
    put_le16(header + 4, length);
    put_le16(header + 6, aux);
}

void append_chunk(std::vector<uint8_t>& image, const std::string& id,
                  const std::vector<uint8_t>& payload, uint16_t aux) {
    uint8_t header[chunk_header_size];
    put_chunk_header(header, id.c_str(), static_cast<uint32_t>(payload.size()), aux);
    image.insert(image.end(), header, header + chunk_header_size);
    image.insert(image.end(), payload.begin(), payload.end());
}
