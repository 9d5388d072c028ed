#include "sync_fit.h"

#include <cmath>

#include "cell_math.h"
#include "cycles/vector_paths.h"
#include "tape_signal.h"
#include "view_lanes.h"

double sync_fit(const tone_view& d, double start, double period) {
    double sum = 0, total = 0;
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        const double a = start + k * period;
        const tone_energy e = d.energy(sample_at(a), sample_at(a + period));
        const double m = std::sqrt(e.mark), s = std::sqrt(e.space);
        sum += k % 2 == 0 ? s - m : m - s;
        total += m + s;
    }
    return total > 0 ? sum / total : -1;
}

namespace {

// Each start's sums in sync_fit's order with its operations, cell after cell: the same roundings.
void sums_plain(const tone_view& d, const double* starts, size_t count, double period, double* sums,
                double* totals) {
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        const double step = k * period;
        for (size_t i = 0; i < count; ++i) {
            const double a = starts[i] + step;
            const tone_energy e = d.energy(sample_at(a), sample_at(a + period));
            const double m = std::sqrt(e.mark), s = std::sqrt(e.space);
            sums[i] += k % 2 == 0 ? s - m : m - s;
            totals[i] += m + s;
        }
    }
}

#if defined(TOLVANE_AVX2)
// sample_at of four positions, below 2^51: the same rounding, half away from zero, never
// before the first.
TOLVANE_AVX2_INLINE __m256i samples_at(__m256d position) {
    const __m256d x = _mm256_max_pd(position, _mm256_setzero_pd());
    const __m256d whole = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d up =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(x, whole), _mm256_set1_pd(0.5), _CMP_GE_OQ),
                      _mm256_set1_pd(1.0));
    // A whole number below 2^52 added to 2^52 is the low bits of the sum's mantissa.
    const __m256d shifted = _mm256_add_pd(_mm256_add_pd(whole, up), _mm256_set1_pd(0x1p52));
    return _mm256_sub_epi64(_mm256_castpd_si256(shifted),
                            _mm256_castpd_si256(_mm256_set1_pd(0x1p52)));
}

// Four starts in the lanes. Built without FMA, so that no product and sum are fused where
// sync_fit's are not. `count` a multiple of four; every cell ends before the view's newest
// sample (where `energy` takes the running sums themselves).
__attribute__((target("avx2"))) void sums_avx2(const tone_view& d, const double* starts,
                                               size_t count, double period, double* sums,
                                               double* totals) {
    const __m256d length = _mm256_set1_pd(period);
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        const __m256d step = _mm256_set1_pd(k * period);
        for (size_t i = 0; i < count; i += 4) {
            const __m256d a = _mm256_add_pd(_mm256_loadu_pd(starts + i), step);
            alignas(32) uint64_t from[4], to[4];
            _mm256_store_si256(reinterpret_cast<__m256i*>(from), samples_at(a));
            _mm256_store_si256(reinterpret_cast<__m256i*>(to),
                               samples_at(_mm256_add_pd(a, length)));
            const __m256d q0 = stretch_squares(d, from[0], to[0]);
            const __m256d q1 = stretch_squares(d, from[1], to[1]);
            const __m256d q2 = stretch_squares(d, from[2], to[2]);
            const __m256d q3 = stretch_squares(d, from[3], to[3]);
            // Real and imaginary squares added: (m0, s0, m2, s2) and (m1, s1, m3, s3), whose
            // lows and highs are the marks and the spaces in the order of the starts.
            const __m256d even = _mm256_sqrt_pd(_mm256_add_pd(
                _mm256_permute2f128_pd(q0, q2, 0x20), _mm256_permute2f128_pd(q0, q2, 0x31)));
            const __m256d odd = _mm256_sqrt_pd(_mm256_add_pd(_mm256_permute2f128_pd(q1, q3, 0x20),
                                                             _mm256_permute2f128_pd(q1, q3, 0x31)));
            const __m256d mv = _mm256_unpacklo_pd(even, odd), sv = _mm256_unpackhi_pd(even, odd);
            const __m256d sum = _mm256_loadu_pd(sums + i), total = _mm256_loadu_pd(totals + i);
            _mm256_storeu_pd(sums + i, _mm256_add_pd(sum, k % 2 == 0 ? _mm256_sub_pd(sv, mv)
                                                                     : _mm256_sub_pd(mv, sv)));
            _mm256_storeu_pd(totals + i, _mm256_add_pd(total, _mm256_add_pd(mv, sv)));
        }
    }
}

// Whole starts from 0 to below 2^39 and a period below 2^20: a cell's ends are then the start
// plus ends taken once for the row, sample_at(k * period) and sample_at(k * period + period),
// wherever those lie clear of a half by far more than the roundings of a start added to them
// (2^-12 at most). False where they do not.
bool whole_ends(const double* starts, size_t count, double period, uint64_t* from, uint64_t* to) {
    for (size_t i = 0; i < count; ++i) {
        if (!(starts[i] >= 0 && starts[i] < 0x1p39 && starts[i] == std::floor(starts[i]))) {
            return false;
        }
    }
    if (!(period > 0 && period < 0x1p20)) {
        return false;
    }
    const auto clear = [](double x) { return std::fabs(x - std::floor(x) - 0.5) > 0x1p-10; };
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        const double a = k * period, b = a + period;
        if (!clear(a) || !clear(b)) {
            return false;
        }
        from[k] = sample_at(a);
        to[k] = sample_at(b);
    }
    return true;
}

// sums_avx2 for whole starts (see whole_ends): four starts at a time through all their cells,
// a cell's end read once where the next cell begins at it, the sums kept in registers; each
// start's sums in the same order, the same roundings.
__attribute__((target("avx2"))) void sums_whole_avx2(const tone_view& d, const double* starts,
                                                     size_t count, const uint64_t* from,
                                                     const uint64_t* to, double* sums,
                                                     double* totals) {
    for (size_t i = 0; i < count; i += 4) {
        uint64_t s[4];
        __m256d f[4], t[4];
        for (int j = 0; j < 4; ++j) {
            s[j] = static_cast<uint64_t>(starts[i + j]);
            f[j] = _mm256_loadu_pd(d.sums_at(s[j] + from[0]));
        }
        __m256d sum = _mm256_setzero_pd(), total = _mm256_setzero_pd();
        for (int k = 0; k < tape_signal::sync_bits; ++k) {
            if (k > 0 && from[k] != to[k - 1]) {
                for (int j = 0; j < 4; ++j) {
                    f[j] = _mm256_loadu_pd(d.sums_at(s[j] + from[k]));
                }
            }
            __m256d q[4];
            for (int j = 0; j < 4; ++j) {
                t[j] = _mm256_loadu_pd(d.sums_at(s[j] + to[k]));
                const __m256d z = _mm256_sub_pd(t[j], f[j]);
                q[j] = _mm256_mul_pd(z, z);
                f[j] = t[j];
            }
            const __m256d even =
                _mm256_sqrt_pd(_mm256_add_pd(_mm256_permute2f128_pd(q[0], q[2], 0x20),
                                             _mm256_permute2f128_pd(q[0], q[2], 0x31)));
            const __m256d odd =
                _mm256_sqrt_pd(_mm256_add_pd(_mm256_permute2f128_pd(q[1], q[3], 0x20),
                                             _mm256_permute2f128_pd(q[1], q[3], 0x31)));
            const __m256d mv = _mm256_unpacklo_pd(even, odd), sv = _mm256_unpackhi_pd(even, odd);
            sum = _mm256_add_pd(sum, k % 2 == 0 ? _mm256_sub_pd(sv, mv) : _mm256_sub_pd(mv, sv));
            total = _mm256_add_pd(total, _mm256_add_pd(mv, sv));
        }
        _mm256_storeu_pd(sums + i, sum);
        _mm256_storeu_pd(totals + i, total);
    }
}
#endif

}  // namespace

const std::vector<double>& sync_row::fits(const tone_view& d, const std::vector<double>& starts,
                                          double period) {
    // A row cut short repeats its last start rather than look beyond it.
    const size_t count = (starts.size() + 3) / 4 * 4;
    padded.assign(starts.begin(), starts.end());
    padded.resize(count, starts.empty() ? 0 : starts.back());
    sums.assign(count, 0);
    totals.assign(count, 0);
#if defined(TOLVANE_AVX2)
    static const bool wide = avx2_here();
    // The last cell's end, rounded up: below the newest sample, and far below 2^51.
    const double reach = padded.back() + (tape_signal::sync_bits + 1) * period + 2;
    uint64_t from[tape_signal::sync_bits], to[tape_signal::sync_bits];
    if (wide && count > 0 && reach < static_cast<double>(d.count())) {
        if (whole_ends(padded.data(), count, period, from, to)) {
            sums_whole_avx2(d, padded.data(), count, from, to, sums.data(), totals.data());
        } else {
            sums_avx2(d, padded.data(), count, period, sums.data(), totals.data());
        }
    } else {
        sums_plain(d, padded.data(), starts.size(), period, sums.data(), totals.data());
    }
#else
    sums_plain(d, padded.data(), starts.size(), period, sums.data(), totals.data());
#endif
    out.resize(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        out[i] = totals[i] > 0 ? sums[i] / totals[i] : -1;
    }
    return out;
}
