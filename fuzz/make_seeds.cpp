// Writes the fuzz targets' seed corpora: make_seeds DIR makes DIR/<target>/ with valid headers
// at both rates, short clean and noisy tapes, dialogue answers and cassette images.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/chunks.h"
#include "tape.h"
#include "wav_file.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    // Needed first, as fopen does not create missing directories; it does no harm when they are
    // there already.
    fs::create_directories(dir);
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Takes the characters alone, with no terminating zero, as the seeds and chunks hold plain bytes.
std::vector<uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> short_tape(uint32_t rate, double snr_db, const std::vector<uint8_t>& record) {
    synth_options opt;
    opt.sample_rate = rate;
    opt.snr_db = snr_db;
    return wav_bytes(render_tape({{0.05, 600, record}, {0.03, 600, record}}, 0.03, opt));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 1;
    }
    const fs::path dir = argv[1];
    // The last byte is the sum of the five before it with each carry added back: 0x55 + 0x55 +
    // 0xFC = 0x1A6, which becomes 0xA7, and 1 and 2 more make 0xAA. A change to one of the others
    // has to be matched there.
    const std::vector<uint8_t> record = {0x55, 0x55, 0xFC, 0x01, 0x02, 0xAA};
    for (const uint32_t rate : {44100u, 22050u}) {
        // Only the rate is set and no samples are added.
        pcm_audio empty;
        empty.sample_rate = rate;
        const std::string r = std::to_string(rate);
        put(dir / "wave_header", "empty_" + r, wav_bytes(empty));
        put(dir / "conversion", "clean_" + r, short_tape(rate, INFINITY, record));
        put(dir / "conversion", "noisy_" + r, short_tape(rate, 15, record));
    }
    put(dir / "dialogue", "accepted", text("game.wav\ny\nn\nSide A\n"));
    put(dir / "dialogue", "retries", text(" x\ngame.wav\nq\n\nmaybe\nn\n\n"));
    put(dir / "dialogue", "restart", text("other.wav\nn\n\n\n\ngame.wav\ny\ny\n^Z\n"));
    // A line of 200 characters, to reach the handling of answers longer than usual.
    put(dir / "dialogue", "long", text(std::string(200, 'a') + "\n^zebra"));

    const auto records = cassette_records(std::vector<uint8_t>(300, 7));
    std::vector<uint8_t> image;
    append_chunk(image, "FUJI", text("Test"), 0);
    append_chunk(image, "baud", {}, 600);
    // Written before the data chunks are added: the same image goes on growing below, so moving
    // this line would put records into the seed.
    put(dir / "cas_image", "headers_only", image);
    for (const auto& rec : records) {
        append_chunk(image, "data", rec, 3000);
    }
    put(dir / "cas_image", "file", image);
    return 0;
}
