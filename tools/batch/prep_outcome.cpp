/*
 * Picks the summary's fields out of the JSON that tolvane-prep writes, by searching for each key
 * and not by parsing the structure. It therefore depends on how that program lays out its text.
 * The helpers give false for a field that is absent or of the wrong kind, and read_prep_outcome
 * decides which of these make the outcome unreadable and which only become "unknown" or "not
 * measured".
 */
#include "prep_outcome.h"

#include <cstdlib>

#include "display_text.h"

namespace {

// The text after the first `"key": ` (the outcome's top-level fields come before the lists
// that repeat them), or npos.
size_t value_at(const std::string& json, const std::string& key) {
    // The single space after the colon is part of the match; JSON written without it would give no
    // fields.
    const std::string quoted = "\"" + key + "\": ";
    const size_t at = json.find(quoted);
    return at == std::string::npos ? at : at + quoted.size();
}

bool number(const std::string& json, const std::string& key, double& x) {
    const size_t at = value_at(json, key);
    if (at == std::string::npos || json.compare(at, 4, "null") == 0) {
        return false;
    }
    char* end = nullptr;
    x = std::strtod(json.c_str() + at, &end);
    // strtod leaves `end` at the start when it finds no number.
    return end != json.c_str() + at;
}

// A JSON string as tolvane-prep writes it: escapes of a quote, a backslash, a slash and
// \uXXXX (below 0x100: the bytes of a name as they were).
bool text(const std::string& json, const std::string& key, std::string& s) {
    size_t at = value_at(json, key);
    if (at == std::string::npos || json[at] != '"') {
        return false;
    }
    s.clear();
    for (++at; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\' || at + 1 >= json.size()) {
            s += json[at];
        } else if (json[++at] == 'u' && at + 4 < json.size()) {
            s += static_cast<char>(std::strtoul(json.substr(at + 1, 4).c_str(), nullptr, 16));
            at += 4;
        } else {
            s += json[at] == 'n' ? '\n' : json[at] == 't' ? '\t' : json[at];
        }
    }
    // False when the text ended before the closing quote.
    return at < json.size();
}

}  // namespace

// On false, format and channel may already have been set in `r`.
bool read_prep_outcome(const std::string& json, recording_result& r) {
    double seconds = 0, good = 0, bad = 0, snr = 0, mean = 1, low = 1, high = 1;
    std::string verdict;
    if (!text(json, "format", r.format) || !text(json, "channel", r.channel) ||
        !number(json, "seconds", seconds) || !number(json, "good", good) ||
        !number(json, "bad", bad) || !text(json, "verdict", verdict)) {
        return false;
    }
    r.duration = clock_time(seconds);
    // Half is added away from zero because the cast cuts off the fraction: 23.5 becomes 24 and
    // -2.5 becomes -3.
    r.snr =
        number(json, "snr_db", snr)
            ? "about " + std::to_string(static_cast<int>(snr < 0 ? snr - 0.5 : snr + 0.5)) + " dB"
            : "unknown";
    // The speed is given only when `measured` is true and all three figures can be read.
    const size_t measured = value_at(json, "measured");
    if (measured != std::string::npos && json.compare(measured, 4, "true") == 0 &&
        number(json, "mean", mean) && number(json, "low", low) && number(json, "high", high)) {
        r.speed =
            speed_percent(mean) + " (" + speed_percent(low) + " to " + speed_percent(high) + ")";
    } else {
        r.speed = "not measured";
    }
    r.good = static_cast<int>(good);
    r.bad = static_cast<int>(bad);
    r.records = r.good + r.bad;
    // A verdict other than "ok" and "bad" counts as no records.
    r.status = verdict == "ok" ? "ok" : verdict == "bad" ? "bad records" : "no records";
    return true;
}
