/*
 * Makes one record from the takes' copies of it. merge_record collects the copies in take order,
 * then tries stages that return as soon as they settle the record: first the good copies, then a
 * bit vote whose disputed bits passing_combinations searches. What falls through gets the whole
 * copy most similar to the rest, so its bytes come from one take and not from the vote.
 * verdict_text turns the outcome into the note's wording.
 */
#include "record_merge.h"

#include <algorithm>

namespace {

// A take's copy of the record; `bytes` points into the take's image, so the takes must outlive it.
struct copy {
    size_t take;
    const uint8_t* bytes;
    size_t size;
    uint16_t gap;
    bool good;
};

std::string bit_name(size_t bit) {
    // Bit 325 is "40.5": byte 40, bit 5, with bit 0 the lowest of the byte.
    return std::to_string(bit / 8) + "." + std::to_string(bit % 8);
}

std::string bit_list(const std::vector<size_t>& bits) {
    std::string out;
    const size_t shown = std::min<size_t>(bits.size(), most_disputed_bits);
    for (size_t k = 0; k < shown; ++k) {
        out += (k ? " " : "") + bit_name(bits[k]);
    }
    return out + (bits.size() > shown ? " ..." : "");
}

std::string take_list(const std::vector<size_t>& takes) {
    std::string out;
    for (const size_t t : takes) {
        out += (out.empty() ? "" : ",") + std::to_string(t + 1);
    }
    return out;
}

// The most common length among copies (a tie: the longer).
size_t common_length(const std::vector<const copy*>& copies) {
    size_t length = 0, most = 0;
    for (const copy* c : copies) {
        const auto n = static_cast<size_t>(std::count_if(
            copies.begin(), copies.end(), [&](const copy* o) { return o->size == c->size; }));
        // Lengths 131, 132 and 132 give 132 by count; 131 and 132 once each give 132 by the tie
        // rule.
        if (n > most || (n == most && c->size > length)) {
            most = n;
            length = c->size;
        }
    }
    return length;
}

// The checksum of bytes whose plain sum is `sum`: the 8-bit sum with end-around carry.
uint32_t folded(uint64_t sum) {
    // Taking 1 off before the modulo keeps 255 as 255 (254 % 255 + 1) and turns 256 into 1; only a
    // sum of 0 gives 0.
    return sum == 0 ? 0 : static_cast<uint32_t>((sum - 1) % 255 + 1);
}

// Every combination of the disputed bits, one bit changed from one to the next (Gray code):
// how many give a right checksum, and the first that does.
size_t passing_combinations(const std::vector<uint8_t>& vote, const std::vector<size_t>& bits,
                            uint32_t& first_pass) {
    // The last byte is the checksum, so it stays out of the sum; `vote` must not be empty, or this
    // wraps.
    const size_t last = vote.size() - 1;
    uint64_t sum = 0;
    for (size_t i = 0; i < last; ++i) {
        sum += vote[i];
    }
    std::vector<uint8_t> now = vote;
    size_t passes = 0;
    uint32_t mask = 0;
    for (uint32_t k = 0;; ++k) {
        if (folded(sum) == now[last]) {
            if (passes++ == 0) {
                first_pass = mask;
            }
        }
        // The check comes before the change, so the vote itself (mask 0) is tried first; two bits
        // give the masks 0, 1, 3, 2 and then the return.
        if (k + 1 == (uint32_t{1} << bits.size())) {
            return passes;
        }
        const auto change = static_cast<size_t>(__builtin_ctz(k + 1));
        mask ^= uint32_t{1} << change;
        const size_t byte = bits[change] / 8;
        const auto value = static_cast<uint8_t>(1 << (bits[change] % 8));
        // A bit of the checksum byte changes only what the sum is compared with. The sum is
        // adjusted before the byte is, because the old bit tells whether to add or subtract.
        if (byte != last) {
            sum = (now[byte] & value) ? sum - value : sum + value;
        }
        now[byte] ^= value;
    }
}

}  // namespace

// At least one take must hold a record in this column, since the median needs a gap to pick.
merged_record merge_record(const std::vector<take_image>& takes, const alignment& columns,
                           size_t column) {
    merged_record m;
    std::vector<copy> copies;
    for (size_t t = 0; t < takes.size(); ++t) {
        const int32_t r = columns.at(column, t);
        if (r >= 0) {
            const take_record& rec = takes[t].records[static_cast<size_t>(r)];
            copies.push_back({t, takes[t].data(rec), rec.size, rec.gap, rec.good});
            if (t == 0) {
                m.first_take_chunk = rec.chunk;
            }
        }
    }
    std::vector<uint16_t> gaps;
    std::vector<const copy*> good, all;
    // Pointers into `copies` are taken only now that it has stopped growing; a push_back could
    // move its elements.
    for (const copy& c : copies) {
        gaps.push_back(c.gap);
        all.push_back(&c);
        if (c.good) {
            good.push_back(&c);
            m.good_in.push_back(c.take);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    // For an even count this is the lower of the middle two: 100, 200, 300, 400 give 200.
    m.gap = gaps[(gaps.size() - 1) / 2];
    if (!good.empty()) {
        const size_t length = common_length(good);
        const copy* chosen = nullptr;
        std::vector<size_t> differing;
        for (const copy* c : good) {
            // A good copy of a less common length is passed over here, though `good_in` still
            // names its take.
            if (c->size != length) {
                continue;
            }
            if (chosen == nullptr) {
                chosen = c;
            } else if (!std::equal(c->bytes, c->bytes + length, chosen->bytes)) {
                differing.push_back(c->take);
            }
        }
        m.bytes.assign(chosen->bytes, chosen->bytes + length);
        m.how = merged_record::verdict::ok;
        if (!differing.empty()) {
            differing.insert(differing.begin(), chosen->take);
            m.how = merged_record::verdict::ambiguous;
            m.detail = "good copies differ in takes " + take_list(differing) + "; take " +
                       std::to_string(chosen->take + 1) + "'s kept";
        }
        return m;
    }
    const size_t length = common_length(all);
    std::vector<const copy*> same;
    for (const copy* c : all) {
        if (c->size == length) {
            same.push_back(c);
        }
    }
    // The vote (a tie: the first take's bit) and the bits the copies disagree on.
    std::vector<uint8_t> vote(length, 0);
    std::vector<size_t> disputed;  // byte * 8 + bit
    for (size_t bit = 0; bit < length * 8; ++bit) {
        size_t ones = 0;
        for (const copy* c : same) {
            ones += (c->bytes[bit / 8] >> (bit % 8)) & 1;
        }
        const bool one =
            2 * ones > same.size() ||
            (2 * ones == same.size() && ((same.front()->bytes[bit / 8] >> (bit % 8)) & 1));
        if (one) {
            vote[bit / 8] = static_cast<uint8_t>(vote[bit / 8] | (1 << (bit % 8)));
        }
        if (ones != 0 && ones != same.size()) {
            disputed.push_back(bit);
        }
    }
    // With nothing disputed, the copies of this length agree on a bad checksum, so there is no
    // other combination to try and the verdict stays a plain "bad".
    if (length >= 2 && !disputed.empty() && disputed.size() <= most_disputed_bits) {
        uint32_t mask = 0;
        const size_t passes = passing_combinations(vote, disputed, mask);
        if (passes == 1) {
            for (size_t k = 0; k < disputed.size(); ++k) {
                // Bit k of the mask belongs to disputed[k]: for bits 325 and 722, mask 2 flips
                // only 722, shown as 90.2.
                if (mask & (uint32_t{1} << k)) {
                    vote[disputed[k] / 8] ^= static_cast<uint8_t>(1 << (disputed[k] % 8));
                }
            }
            m.bytes = vote;
            m.how = merged_record::verdict::repaired;
            for (const size_t bit : disputed) {
                m.detail += (m.detail.empty() ? "bits " : " ") + bit_name(bit) + "=" +
                            std::to_string((vote[bit / 8] >> (bit % 8)) & 1);
            }
            return m;
        }
        if (passes > 1) {
            m.how = merged_record::verdict::ambiguous;
            m.detail = std::to_string(passes) + " of " +
                       std::to_string(size_t{1} << disputed.size()) + " combinations of bits " +
                       bit_list(disputed) + " pass the checksum";
        } else {
            m.detail = "no combination of bits " + bit_list(disputed) + " passes the checksum";
        }
    } else if (disputed.size() > most_disputed_bits) {
        m.detail = std::to_string(disputed.size()) + " disputed bits, more than " +
                   std::to_string(most_disputed_bits) + " to try: " + bit_list(disputed);
    }
    // Not repaired: the copy most alike to the others.
    double best = -1;
    // Copies of every length compete here, and the strict comparison leaves a tie with the
    // earliest take.
    for (const copy& c : copies) {
        double sum = 0;
        for (const copy& o : copies) {
            sum += similarity(c.bytes, c.size, o.bytes, o.size);
        }
        if (sum > best) {
            best = sum;
            m.bytes.assign(c.bytes, c.bytes + c.size);
        }
    }
    return m;
}

std::string verdict_text(const merged_record& m) {
    switch (m.how) {
        case merged_record::verdict::ok:
            return "ok";
        case merged_record::verdict::repaired:
            return "repaired (" + m.detail + ")";
        case merged_record::verdict::ambiguous:
            return "ambiguous (" + m.detail + ")";
        default:
            return m.detail.empty() ? "bad" : "bad (" + m.detail + ")";
    }
}
