#include "merge.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "image/checksum.h"

namespace {

// How alike two records are, from 0 to 1: equal bytes at equal places, over the longer one.
double similarity(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t same = 0;
    for (size_t i = 0; i < n; ++i) {
        same += a[i] == b[i] ? 1 : 0;
    }
    return static_cast<double>(same) /
           static_cast<double>(std::max<size_t>(1, std::max(a.size(), b.size())));
}

bool checksum_right(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 2 &&
           record_checksum(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.back();
}

// What a column of aligned copies looks like to a new take: a good copy if it has one.
const take_record& representative(const aligned_record& column) {
    for (const take_record& r : column) {
        if (r.good) {
            return r;
        }
    }
    return column.front();
}

// Alignment scores: a match scores its similarity less a half (so copies less than half alike
// do not pair), a record left unpaired costs less than a poor match.
constexpr double unpaired = -0.3;

std::vector<aligned_record> align_into(std::vector<aligned_record> columns,
                                       const std::vector<take_record>& take) {
    const size_t n = columns.size(), m = take.size();
    std::vector<std::vector<double>> score(n + 1, std::vector<double>(m + 1, 0));
    for (size_t i = 1; i <= n; ++i) {
        score[i][0] = score[i - 1][0] + unpaired;
    }
    for (size_t j = 1; j <= m; ++j) {
        score[0][j] = score[0][j - 1] + unpaired;
    }
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const double pair =
                score[i - 1][j - 1] +
                similarity(representative(columns[i - 1]).bytes, take[j - 1].bytes) - 0.5;
            score[i][j] = std::max({pair, score[i - 1][j] + unpaired, score[i][j - 1] + unpaired});
        }
    }
    // Back from the end: pairs join their column, the take's other records get columns.
    std::vector<aligned_record> out;
    size_t i = n, j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 &&
            score[i][j] == score[i - 1][j - 1] +
                               similarity(representative(columns[i - 1]).bytes, take[j - 1].bytes) -
                               0.5) {
            columns[i - 1].push_back(take[j - 1]);
            out.push_back(std::move(columns[i - 1]));
            --i, --j;
        } else if (i > 0 && score[i][j] == score[i - 1][j] + unpaired) {
            out.push_back(std::move(columns[i - 1]));
            --i;
        } else {
            out.push_back({take[j - 1]});
            --j;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<take_record> records_of(const std::vector<cas_chunk>& chunks, size_t take) {
    std::vector<take_record> out;
    for (size_t c = 0; c < chunks.size(); ++c) {
        if (chunks[c].id == "data") {
            out.push_back(
                {take, c, chunks[c].aux, chunks[c].payload, checksum_right(chunks[c].payload)});
        }
    }
    return out;
}

uint16_t median_gap(const aligned_record& copies) {
    std::vector<uint16_t> gaps;
    for (const take_record& r : copies) {
        gaps.push_back(r.gap);
    }
    std::sort(gaps.begin(), gaps.end());
    return gaps[(gaps.size() - 1) / 2];
}

// Subsets of `n` items in order of size, then of position, until `visit` accepts one or the
// bound is spent.
bool search_subsets(size_t n, size_t bound,
                    const std::function<bool(const std::vector<size_t>&)>& visit) {
    size_t tried = 0;
    for (size_t k = 0; k <= n; ++k) {
        std::vector<size_t> pick(k);
        std::iota(pick.begin(), pick.end(), 0);
        for (;;) {
            if (tried++ >= bound) {
                return false;
            }
            if (visit(pick)) {
                return true;
            }
            // The next subset of size k.
            size_t at = k;
            while (at > 0 && pick[at - 1] == n - k + at - 1) {
                --at;
            }
            if (at == 0) {
                break;
            }
            ++pick[at - 1];
            for (size_t x = at; x < k; ++x) {
                pick[x] = pick[x - 1] + 1;
            }
        }
    }
    return false;
}

}  // namespace

std::vector<aligned_record> align_takes(const std::vector<std::vector<cas_chunk>>& takes) {
    std::vector<aligned_record> columns;
    for (size_t t = 0; t < takes.size(); ++t) {
        columns = align_into(std::move(columns), records_of(takes[t], t));
    }
    return columns;
}

merged_record merge_record(const aligned_record& copies) {
    merged_record m;
    m.gap = median_gap(copies);
    for (const take_record& r : copies) {
        if (r.good) {
            m.good_in.push_back(r.take);
        }
        if (r.take == 0) {
            m.first_take_chunk = r.chunk;
        }
    }
    if (!m.good_in.empty()) {
        for (const take_record& r : copies) {
            if (r.good) {
                m.bytes = r.bytes;
                break;
            }
        }
        m.how = merged_record::verdict::ok;
        return m;
    }
    // The copies of the most common length take part in the vote (a tie: the earlier take's).
    size_t length = copies.front().bytes.size(), most = 0;
    for (const take_record& r : copies) {
        const auto n = static_cast<size_t>(
            std::count_if(copies.begin(), copies.end(),
                          [&](const take_record& o) { return o.bytes.size() == r.bytes.size(); }));
        if (n > most) {
            most = n;
            length = r.bytes.size();
        }
    }
    std::vector<const take_record*> same;
    for (const take_record& r : copies) {
        if (r.bytes.size() == length) {
            same.push_back(&r);
        }
    }
    std::vector<uint8_t> vote(length, 0);
    std::vector<size_t> disputed;  // bit numbers: byte * 8 + bit
    for (size_t bit = 0; bit < length * 8; ++bit) {
        size_t ones = 0;
        for (const take_record* r : same) {
            ones += (r->bytes[bit / 8] >> (bit % 8)) & 1;
        }
        // A tie goes to the first take.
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
    std::vector<uint8_t> found;
    const bool repaired =
        same.size() > 1 &&
        search_subsets(disputed.size(), most_combinations, [&](const std::vector<size_t>& flip) {
            std::vector<uint8_t> candidate = vote;
            for (const size_t f : flip) {
                candidate[disputed[f] / 8] ^= static_cast<uint8_t>(1 << (disputed[f] % 8));
            }
            if (!checksum_right(candidate)) {
                return false;
            }
            found = std::move(candidate);
            return true;
        });
    if (repaired) {
        m.bytes = found;
        m.how = merged_record::verdict::repaired;
        for (const size_t bit : disputed) {
            m.chosen.push_back(std::to_string(bit / 8) + "." + std::to_string(bit % 8) + "=" +
                               std::to_string((found[bit / 8] >> (bit % 8)) & 1));
        }
        return m;
    }
    // Still bad: the copy most alike to the others.
    double best = -1;
    for (const take_record& r : copies) {
        double sum = 0;
        for (const take_record& o : copies) {
            sum += similarity(r.bytes, o.bytes);
        }
        if (sum > best) {
            best = sum;
            m.bytes = r.bytes;
        }
    }
    return m;
}

std::vector<uint8_t> merged_image(const std::vector<cas_chunk>& first,
                                  const std::vector<merged_record>& records) {
    std::vector<uint8_t> image;
    size_t next = 0;  // the first take's next chunk not written yet
    // Its chunks other than records, up to (not including) chunk `end`.
    const auto others_until = [&](size_t end) {
        for (; next < end && next < first.size(); ++next) {
            if (first[next].id != "data") {
                append_chunk(image, first[next].id, first[next].payload, first[next].aux);
            }
        }
    };
    size_t first_data = 0;
    while (first_data < first.size() && first[first_data].id != "data") {
        ++first_data;
    }
    others_until(first_data);
    for (const merged_record& r : records) {
        if (r.first_take_chunk != SIZE_MAX) {
            others_until(r.first_take_chunk);
            next = std::max(next, r.first_take_chunk + 1);
        }
        append_chunk(image, "data", r.bytes, r.gap);
    }
    others_until(first.size());
    return image;
}
