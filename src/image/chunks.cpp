#include "image/chunks.h"

#include <cstdio>

std::string parse_cas(const std::vector<uint8_t>& bytes, std::vector<cas_chunk>& chunks) {
    chunks.clear();
    if (bytes.size() < chunk_header_size ||
        std::string(bytes.begin(), bytes.begin() + 4) != "FUJI") {
        return "not a cassette image: it does not begin with a \"FUJI\" chunk";
    }
    char message[96];
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < chunk_header_size) {
            std::snprintf(message, sizeof message, "chunk header at offset %zu is cut short", at);
            return message;
        }
        cas_chunk c;
        c.offset = static_cast<uint32_t>(at);
        c.id.assign(bytes.begin() + at, bytes.begin() + at + 4);
        c.length = read_le16(&bytes[at + 4]);
        c.aux = read_le16(&bytes[at + 6]);
        if (bytes.size() - at - chunk_header_size < c.length) {
            std::snprintf(message, sizeof message,
                          "chunk at offset %zu runs past the end of the file", at);
            return message;
        }
        const size_t payload_at = at + chunk_header_size;
        c.payload.assign(bytes.begin() + payload_at, bytes.begin() + payload_at + c.length);
        at = payload_at + c.length;
        chunks.push_back(std::move(c));
    }
    return "";
}

void put_chunk_header(uint8_t* header, const char* id, uint32_t length, uint32_t aux) {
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
