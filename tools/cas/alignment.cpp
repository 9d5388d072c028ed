#include "alignment.h"

#include <algorithm>
#include <cstring>

namespace {

// A column or a record as the alignment sees it.
struct item {
    const uint8_t* bytes = nullptr;
    uint16_t size = 0;
    bool good = false;
};

bool equal(const item& a, const item& b) {
    return a.size == b.size && (a.size == 0 || std::memcmp(a.bytes, b.bytes, a.size) == 0);
}

double alike(const item& a, const item& b) {
    return similarity(a.bytes, a.size, b.bytes, b.size);
}

// Scores: a pair scores its similarity less a half, a record left unpaired costs less than a
// poor pair.
constexpr double unpaired = -0.3;
constexpr double unreachable = -1e300;
constexpr uint8_t from_pair = 0, from_column = 1, from_record = 2;

struct step {
    int32_t column;  // -1: a record of the new take alone
    int32_t record;  // -1: a column the new take has no copy of
};

using index_pair = std::pair<uint32_t, uint32_t>;
constexpr uint32_t none = UINT32_MAX;

// Records are cut into this many parts for anchoring: one error spoils one part.
constexpr int parts = 4;

// A part of a record (from 0) with enough different bytes to tell it from others: not one of
// a run of 0x00, 0xFF or 0x55 records, which are alike wherever they stand.
bool telling(const item& x, int part) {
    const size_t from = x.size * static_cast<size_t>(part) / parts,
                 to = x.size * static_cast<size_t>(part + 1) / parts;
    bool seen[256] = {};
    size_t different = 0;
    for (size_t i = from; i < to; ++i) {
        different += seen[x.bytes[i]] ? 0 : 1;
        seen[x.bytes[i]] = true;
    }
    return different >= 8;
}

// FNV-1a over a part of a record, its number and the record's length.
uint64_t part_hash(const item& x, int part) {
    const size_t from = x.size * static_cast<size_t>(part) / parts,
                 to = x.size * static_cast<size_t>(part + 1) / parts;
    uint64_t h = (1469598103934665603ull ^ x.size) * 1099511628211ull;
    h = (h ^ static_cast<uint64_t>(part)) * 1099511628211ull;
    for (size_t i = from; i < to; ++i) {
        h = (h ^ x.bytes[i]) * 1099511628211ull;
    }
    return h;
}

// The items whose part is telling and found once on their side, by its hash.
std::vector<std::pair<uint64_t, uint32_t>> unique_parts(const std::vector<item>& items, int part) {
    std::vector<std::pair<uint64_t, uint32_t>> all;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].size >= 8 * parts && telling(items[i], part)) {
            all.emplace_back(part_hash(items[i], part), static_cast<uint32_t>(i));
        }
    }
    std::sort(all.begin(), all.end());
    size_t kept = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const bool before = i > 0 && all[i - 1].first == all[i].first;
        const bool after = i + 1 < all.size() && all[i + 1].first == all[i].first;
        if (!before && !after) {
            all[kept++] = all[i];
        }
    }
    all.resize(kept);
    all.shrink_to_fit();
    return all;
}

// Records that share a telling part found once on each side, at least half alike and not two
// good copies that differ; the longest chain of them rising on both sides (a longest
// increasing subsequence). One error spoils one part, so even takes without a record good in
// both find their anchors.
std::vector<index_pair> anchors(const std::vector<item>& a, const std::vector<item>& b) {
    // By column, and for one column its later records first, so that a chain rising in the
    // records takes one of them at most.
    const auto order = [](const index_pair& x, const index_pair& y) {
        return x.first != y.first ? x.first < y.first : x.second > y.second;
    };
    std::vector<index_pair> matches;
    for (int part = 0; part < parts; ++part) {
        const auto ua = unique_parts(a, part), ub = unique_parts(b, part);
        matches.reserve(matches.size() + std::min(ua.size(), ub.size()));
        for (size_t i = 0, j = 0; i < ua.size() && j < ub.size();) {
            if (ua[i].first < ub[j].first) {
                ++i;
            } else if (ub[j].first < ua[i].first) {
                ++j;
            } else {
                const item &x = a[ua[i].second], &y = b[ub[j].second];
                if (!(x.good && y.good && !equal(x, y)) && alike(x, y) >= 0.5) {
                    matches.emplace_back(ua[i].second, ub[j].second);
                }
                ++i, ++j;
            }
        }
        std::sort(matches.begin(), matches.end(), order);
        matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    }
    matches.shrink_to_fit();
    std::vector<uint32_t> tails, before(matches.size(), none);
    for (size_t k = 0; k < matches.size(); ++k) {
        const auto at = std::lower_bound(
            tails.begin(), tails.end(), matches[k].second,
            [&](uint32_t t, uint32_t record) { return matches[t].second < record; });
        if (at != tails.begin()) {
            before[k] = *(at - 1);
        }
        if (at == tails.end()) {
            tails.push_back(static_cast<uint32_t>(k));
        } else {
            *at = static_cast<uint32_t>(k);
        }
    }
    std::vector<index_pair> chain;
    for (uint32_t k = tails.empty() ? none : tails.back(); k != none; k = before[k]) {
        chain.push_back(matches[k]);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Aligns columns [a0, a1) with records [b0, b1), appending the steps in order. Row i of the
// programme covers only the cells near the diagonal when the whole would exceed the budget.
void align_stretch(const std::vector<item>& a, size_t a0, size_t a1, const std::vector<item>& b,
                   size_t b0, size_t b1, std::vector<step>& steps) {
    const size_t n = a1 - a0, m = b1 - b0;
    if (n == 0 || m == 0) {
        for (size_t i = a0; i < a1; ++i) {
            steps.push_back({static_cast<int32_t>(i), -1});
        }
        for (size_t j = b0; j < b1; ++j) {
            steps.push_back({-1, static_cast<int32_t>(j)});
        }
        return;
    }
    const bool whole = (n + 1) * (m + 1) <= alignment_cell_budget;
    const size_t half = std::max(m / n + 2, alignment_cell_budget / (2 * (n + 1)));
    const auto lo = [&](size_t i) {
        const size_t centre = i * m / n;
        return whole || centre < half ? 0 : centre - half;
    };
    const auto hi = [&](size_t i) { return whole ? m : std::min(m, i * m / n + half); };
    std::vector<uint32_t> start(n + 2, 0);  // of each row's cells
    for (size_t i = 0; i <= n; ++i) {
        start[i + 1] = static_cast<uint32_t>(start[i] + (hi(i) - lo(i) + 1));
    }
    std::vector<uint8_t> from(start[n + 1]);
    std::vector<double> previous(m + 1, unreachable), current(m + 1, unreachable);
    for (size_t i = 0; i <= n; ++i) {
        if (i >= 2) {
            std::fill(current.begin() + static_cast<ptrdiff_t>(lo(i - 2)),
                      current.begin() + static_cast<ptrdiff_t>(hi(i - 2)) + 1, unreachable);
        }
        for (size_t j = lo(i); j <= hi(i); ++j) {
            double best = unreachable;
            uint8_t how = from_record;
            if (i == 0 && j == 0) {
                best = 0;
            }
            if (i > 0 && j > 0 && j - 1 >= lo(i - 1) && j - 1 <= hi(i - 1) &&
                previous[j - 1] > unreachable) {
                best = previous[j - 1] + alike(a[a0 + i - 1], b[b0 + j - 1]) - 0.5;
                how = from_pair;
            }
            if (i > 0 && j >= lo(i - 1) && j <= hi(i - 1) && previous[j] > unreachable &&
                previous[j] + unpaired > best) {
                best = previous[j] + unpaired;
                how = from_column;
            }
            if (j > lo(i) && current[j - 1] > unreachable && current[j - 1] + unpaired > best) {
                best = current[j - 1] + unpaired;
                how = from_record;
            }
            current[j] = best;
            from[start[i] + (j - lo(i))] = how;
        }
        std::swap(previous, current);
    }
    const size_t first = steps.size();
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        const uint8_t how = i == 0   ? from_record
                            : j == 0 ? from_column
                                     : from[start[i] + (j - lo(i))];
        if (how == from_pair) {
            steps.push_back({static_cast<int32_t>(a0 + --i), static_cast<int32_t>(b0 + --j)});
        } else if (how == from_column) {
            steps.push_back({static_cast<int32_t>(a0 + --i), -1});
        } else {
            steps.push_back({-1, static_cast<int32_t>(b0 + --j)});
        }
    }
    std::reverse(steps.begin() + static_cast<ptrdiff_t>(first), steps.end());
}

}  // namespace

double similarity(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size) {
    const size_t n = std::min(a_size, b_size);
    size_t same = 0;
    for (size_t i = 0; i < n; ++i) {
        same += a[i] == b[i] ? 1 : 0;
    }
    return static_cast<double>(same) /
           static_cast<double>(std::max<size_t>(1, std::max(a_size, b_size)));
}

alignment align_takes(const std::vector<take_image>& takes, std::vector<take_fit>* fits,
                      const align_progress& progress) {
    alignment done;
    done.takes = takes.size();
    if (fits != nullptr) {
        fits->assign(takes.size(), take_fit{});
    }
    size_t columns = 0;
    for (size_t t = 0; t < takes.size(); ++t) {
        const take_image& take = takes[t];
        // A column shows its first good copy, else its first copy.
        std::vector<item> a(columns), b;
        std::vector<uint32_t> shown_take(columns, 0);
        for (size_t c = 0; c < columns; ++c) {
            for (size_t u = 0; u < t; ++u) {
                const int32_t r = done.cells[c * takes.size() + u];
                if (r < 0) {
                    continue;
                }
                const take_record& rec = takes[u].records[static_cast<size_t>(r)];
                if (a[c].bytes == nullptr || (rec.good && !a[c].good)) {
                    a[c] = {takes[u].data(rec), rec.size, rec.good};
                    shown_take[c] = static_cast<uint32_t>(u);
                }
            }
        }
        for (const take_record& r : take.records) {
            b.push_back({take.data(r), r.size, r.good});
        }
        std::vector<step> steps;
        size_t a_next = 0, b_next = 0;
        for (const auto& [i, j] : anchors(a, b)) {
            align_stretch(a, a_next, i, b, b_next, j, steps);
            steps.push_back({static_cast<int32_t>(i), static_cast<int32_t>(j)});
            a_next = i + 1, b_next = j + 1;
            if (progress) {
                progress(t, b_next, b.size());
            }
        }
        align_stretch(a, a_next, a.size(), b, b_next, b.size(), steps);
        if (progress) {
            progress(t, b.size(), b.size());
        }
        std::vector<int32_t> cells;
        cells.reserve(steps.size() * takes.size());
        take_fit fit;
        fit.shorter = std::min(a.size(), b.size());
        for (const step& s : steps) {
            for (size_t u = 0; u < takes.size(); ++u) {
                cells.push_back(s.column >= 0
                                    ? done.cells[static_cast<size_t>(s.column) * takes.size() + u]
                                    : -1);
            }
            cells[cells.size() - takes.size() + t] = s.record;
            if (s.column < 0 || s.record < 0) {
                continue;
            }
            const item& x = a[static_cast<size_t>(s.column)];
            const item& y = b[static_cast<size_t>(s.record)];
            ++fit.pairs;
            fit.alike += alike(x, y) >= 0.5 ? 1 : 0;
            if (fit.conflict_take == SIZE_MAX && x.good && y.good && x.size == y.size &&
                !equal(x, y)) {
                fit.conflict_take = shown_take[static_cast<size_t>(s.column)];
                fit.conflict_earlier_record = static_cast<size_t>(
                    done.cells[static_cast<size_t>(s.column) * takes.size() + fit.conflict_take]);
                fit.conflict_record = static_cast<size_t>(s.record);
            }
        }
        done.cells = std::move(cells);
        columns = steps.size();
        if (fits != nullptr) {
            (*fits)[t] = fit;
        }
    }
    return done;
}
