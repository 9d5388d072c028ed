// Where the samples may be taken many at a time with AVX2: its paths are built for x86-64 by GCC
// and Clang, each one beside a portable path and chosen at run time when the processor has it.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_AVX2 1
#include <immintrin.h>
#define TOLVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
// A lambda's body is built for the processor at large unless told otherwise.
#define TOLVANE_AVX2_LAMBDA __attribute__((target("avx2"), always_inline))
#endif

// Whether this processor runs the AVX2 paths.
inline bool avx2_here() {
#if defined(TOLVANE_AVX2)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
