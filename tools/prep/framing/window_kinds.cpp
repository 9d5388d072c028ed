#include "window_kinds.h"

#include "cycles/vector_paths.h"
#include "purity_bound.h"
#include "view_lanes.h"

window_kind kind_of_window(const tone_view& d, uint64_t at, const window_test& t) {
    const tone_energy e = d.energy(at, at + t.length);
    // Which tone leads first, then whether it is pure enough.
    const window_kind leads = e.mark > t.dominance * e.space   ? window_kind::mark
                              : e.space > t.dominance * e.mark ? window_kind::space
                                                               : window_kind::none;
    return leads != window_kind::none && purer_than(e, static_cast<double>(t.length), t.share)
               ? leads
               : window_kind::none;
}

namespace {

#if defined(TOLVANE_AVX2)
// A window's power, as `energy` takes it.
TOLVANE_AVX2_INLINE double window_power(const tone_view& d, uint64_t a, uint64_t b) {
    return d.power_before(b) - d.power_before(a);
}

// Four windows in the lanes: a bit in `marks` for each that is a mark's, in `spaces` for each
// that is a space's. Built without FMA, so that no product and sum are fused where `energy`'s
// and purer_than's are not.
TOLVANE_AVX2_INLINE void lanes_of(const tone_view& d, uint64_t at, uint64_t stride,
                                  const window_test& t, int& marks, int& spaces) {
    const uint64_t a0 = at, a1 = at + stride, a2 = at + 2 * stride, a3 = at + 3 * stride;
    const uint64_t n = t.length;
    const __m256d q0 = stretch_squares(d, a0, a0 + n);
    const __m256d q1 = stretch_squares(d, a1, a1 + n);
    const __m256d q2 = stretch_squares(d, a2, a2 + n);
    const __m256d q3 = stretch_squares(d, a3, a3 + n);
    // (m0, s0, m2, s2) and (m1, s1, m3, s3): real square plus imaginary, as std::norm adds them.
    const __m256d even =
        _mm256_add_pd(_mm256_permute2f128_pd(q0, q2, 0x20), _mm256_permute2f128_pd(q0, q2, 0x31));
    const __m256d odd =
        _mm256_add_pd(_mm256_permute2f128_pd(q1, q3, 0x20), _mm256_permute2f128_pd(q1, q3, 0x31));
    const __m256d mark = _mm256_unpacklo_pd(even, odd), space = _mm256_unpackhi_pd(even, odd);
    const __m256d power = _mm256_set_pd(window_power(d, a3, a3 + n), window_power(d, a2, a2 + n),
                                        window_power(d, a1, a1 + n), window_power(d, a0, a0 + n));
    const __m256d times = _mm256_set1_pd(t.dominance);
    const __m256d mark_leads = _mm256_cmp_pd(mark, _mm256_mul_pd(times, space), _CMP_GT_OQ);
    const __m256d space_leads = _mm256_cmp_pd(space, _mm256_mul_pd(times, mark), _CMP_GT_OQ);
    // purer_than's steps, lane by lane: its products where they are clear, its division where
    // any lane is near a tie or below normal numbers.
    const __m256d best = _mm256_blendv_pd(space, mark, _mm256_cmp_pd(mark, space, _CMP_GT_OQ));
    const __m256d x = _mm256_add_pd(best, best);
    const __m256d y = _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(n)), power);
    const __m256d bound = _mm256_mul_pd(_mm256_set1_pd(t.share), y);
    const __m256d big = _mm256_cmp_pd(bound, _mm256_set1_pd(1e-290), _CMP_GT_OQ);
    const __m256d above =
        _mm256_cmp_pd(x, _mm256_mul_pd(bound, _mm256_set1_pd(1 + 1e-9)), _CMP_GT_OQ);
    const __m256d below =
        _mm256_cmp_pd(x, _mm256_mul_pd(bound, _mm256_set1_pd(1 - 1e-9)), _CMP_LT_OQ);
    const __m256d powered = _mm256_cmp_pd(power, _mm256_setzero_pd(), _CMP_GT_OQ);
    __m256d pure = _mm256_and_pd(powered, _mm256_and_pd(big, above));
    const __m256d clear = _mm256_or_pd(_mm256_and_pd(big, _mm256_or_pd(above, below)),
                                       _mm256_cmp_pd(power, _mm256_setzero_pd(), _CMP_NGT_UQ));
    if (_mm256_movemask_pd(clear) != 0xF) {
        const __m256d by_division = _mm256_and_pd(
            powered, _mm256_cmp_pd(_mm256_div_pd(x, y), _mm256_set1_pd(t.share), _CMP_GT_OQ));
        pure = _mm256_blendv_pd(by_division, pure, clear);
    }
    marks = _mm256_movemask_pd(_mm256_and_pd(mark_leads, pure));
    spaces = _mm256_movemask_pd(_mm256_andnot_pd(mark_leads, _mm256_and_pd(space_leads, pure)));
}

// A bit for each of the four whose kind is `kept`.
TOLVANE_AVX2_INLINE int kept_lanes(const tone_view& d, uint64_t at, uint64_t stride,
                                   window_kind kept, const window_test& t) {
    int marks = 0, spaces = 0;
    lanes_of(d, at, stride, t, marks, spaces);
    switch (kept) {
        case window_kind::mark:
            return marks;
        case window_kind::space:
            return spaces;
        default:
            return ~(marks | spaces) & 0xF;
    }
}

__attribute__((target("avx2"))) size_t kept_avx2(const tone_view& d, uint64_t at, uint64_t stride,
                                                 size_t count, window_kind kept,
                                                 const window_test& t) {
    size_t i = 0;
    // A window ending at the newest sample is taken by `energy` from the running sums
    // themselves: those are left to kind_of_window.
    for (; i + 4 <= count && at + (i + 3) * stride + t.length < d.count(); i += 4) {
        const int lanes = kept_lanes(d, at + i * stride, stride, kept, t);
        if (lanes != 0xF) {
            return i + static_cast<size_t>(__builtin_ctz(~lanes));
        }
    }
    for (; i < count && kind_of_window(d, at + i * stride, t) == kept; ++i) {
    }
    return i;
}

__attribute__((target("avx2"))) void four_avx2(const tone_view& d, uint64_t at, uint64_t stride,
                                               const window_test& t, window_kind kinds[4]) {
    int marks = 0, spaces = 0;
    lanes_of(d, at, stride, t, marks, spaces);
    for (int i = 0; i < 4; ++i) {
        kinds[i] = (marks >> i & 1) != 0    ? window_kind::mark
                   : (spaces >> i & 1) != 0 ? window_kind::space
                                            : window_kind::none;
    }
}
#endif

}  // namespace

void kinds_of_four(const tone_view& d, uint64_t at, uint64_t stride, const window_test& t,
                   window_kind kinds[4]) {
#if defined(TOLVANE_AVX2)
    static const bool wide = avx2_here();
    if (wide) {
        four_avx2(d, at, stride, t, kinds);
        return;
    }
#endif
    for (int i = 0; i < 4; ++i) {
        kinds[i] = kind_of_window(d, at + static_cast<uint64_t>(i) * stride, t);
    }
}

size_t windows_kept(const tone_view& d, uint64_t at, uint64_t stride, size_t count,
                    window_kind kept, const window_test& t) {
#if defined(TOLVANE_AVX2)
    static const bool wide = avx2_here();
    if (wide) {
        return kept_avx2(d, at, stride, count, kept, t);
    }
#endif
    size_t i = 0;
    for (; i < count && kind_of_window(d, at + i * stride, t) == kept; ++i) {
    }
    return i;
}
