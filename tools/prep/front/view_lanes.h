// A stretch of the view in AVX2 lanes, for the searches that take many stretches at once as
// `tone_view::energy` takes one.
#pragma once

#include "cycles/vector_paths.h"
#include "tone_view.h"

#if defined(TOLVANE_AVX2)
// The squares of the differences of a stretch's sums, as `energy` takes them: (mark re, space re,
// mark im, space im).
TOLVANE_AVX2_INLINE __m256d stretch_squares(const tone_view& d, uint64_t a, uint64_t b) {
    const __m256d z = _mm256_sub_pd(_mm256_loadu_pd(d.sums_at(b)), _mm256_loadu_pd(d.sums_at(a)));
    return _mm256_mul_pd(z, z);
}
#endif
