// The band filter's wavefront and the mixers in one loop, four lanes to an instruction: the
// four sections side by side, and both mixers' phasors, their real parts and then their
// imaginary ones, so that turning them is a product with the steps' cosines plus the halves
// swapped times their sines. Every lane does the
// arithmetic the plain loops do, in their order (a - b as a + -b, b + a as a + b: the same
// results), and nothing is fused into one rounding: the outputs are theirs, bit for bit.
#include <algorithm>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "demodulator.h"

bool demodulator::fuses() {
    return avx2_here();
}

#if defined(TOLVANE_AVX2)

namespace {

// A sample in the lowest lane, as the double it is exactly.
__attribute__((target("avx2"))) inline __m256d first_lane(const float* x) {
    return _mm256_castpd128_pd256(_mm_cvtps_pd(_mm_load_ss(x)));
}
__attribute__((target("avx2"))) inline __m256d first_lane(const double* x) {
    return _mm256_broadcast_sd(x);
}

}  // namespace

template <class In>
void demodulator::push_band(block_band::wave<In>& band, block_band::queue& q, size_t count,
                            bool steps) {
    if (steps) {
        push_band<In, true>(band, q, count);
    } else {
        push_band<In, false>(band, q, count);
    }
}

template <class In, bool Steps>
__attribute__((target("avx2"))) void demodulator::push_band(block_band::wave<In>& band,
                                                            block_band::queue& q, size_t count) {
    const __m256d twice = _mm256_load_pd(band.twice);
    const __m256d a1 = _mm256_load_pd(band.a1);
    const __m256d a2 = _mm256_load_pd(band.a2);
    __m256d z1 = _mm256_load_pd(band.z1);
    __m256d z2 = _mm256_load_pd(band.z2);
    __m256d y = _mm256_load_pd(band.y);
    __m256d y_before = _mm256_load_pd(band.y_before);
    const double gain = band.gain;
    double energy = band.energy;
    const In* const in = band.in;
    // As the entry holds the sums: both mixers' real parts, then both imaginary ones; the
    // phasors so too, turned as a product with the steps' cosines plus the halves swapped
    // times their sines.
    __m256d phasor = _mm256_load_pd(this->phasor);
    // The steps read by halves, as `set_speed`, built for any processor, writes them: a read
    // of all four at once would wait for both writes to reach the cache.
    const __m256d step_re = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(this->step_re));
    const __m256d step_im = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(this->step_im)),
                                                 _mm_load_pd(this->step_im + 2), 1);
    __m256d run = _mm256_load_pd(sums);
    __m128d power_tape_now = _mm_load_pd(power_tape);
    static_assert(offsetof(entry, tape) == offsetof(entry, power) + sizeof(double));
    const __m128d speed_now = _mm_set1_pd(speed);
    // The speed's bits stored from a general register: no vector instruction a sample for it.
    const uint32_t speed_here = std::bit_cast<uint32_t>(static_cast<float>(speed));
    const __m128d gains = _mm_set_sd(gain);
    entry* const to = held.data();
    const size_t wrap = mask;
    // Where the ring wraps and the phasors are made unit length again: one test for both.
    const uint64_t either = std::min<uint64_t>(wrap, 1023);
    uint64_t at = n;
    entry* e = to + (at & wrap);
    float* const queued = q.x;
    // Both counts read and written as one, as the loop's start and end alone touch them.
    static_assert(offsetof(block_band::queue, taken) ==
                  offsetof(block_band::queue, given) + sizeof(size_t));
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&q.given));
    size_t given = static_cast<size_t>(_mm_cvtsi128_si64(counts));
    size_t taken = static_cast<size_t>(_mm_extract_epi64(counts, 1));
    for (size_t k = 0; k < count; ++k) {
        if constexpr (Steps) {
            // Section k takes section k - 1's output of two steps before, a lane up; section 0,
            // in the highest lane, the sample.
            const __m256d x = _mm256_shuffle_pd(
                y_before, _mm256_permute2f128_pd(y_before, first_lane(in + k), 0x21), 0b0101);
            y_before = y;
            y = _mm256_add_pd(x, z1);
            z1 = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(twice, x), z2), _mm256_mul_pd(a1, y));
            z2 = _mm256_sub_pd(x, _mm256_mul_pd(a2, y));
            // The last section's output, in the lowest lane, times the gain; narrowed to float.
            const __m128d filtered = _mm_mul_sd(gains, _mm256_castpd256_pd128(y));
            const double f = _mm_cvtsd_f64(filtered);
            energy += f * f;
            _mm_store_ss(queued + given++ % block_band::queue::size, _mm_cvtpd_ps(filtered));
        }
        const float* const next = queued + taken++ % block_band::queue::size;
        const __m128 sample = _mm_broadcast_ss(next);
        const __m256d v = _mm256_cvtps_pd(sample);

        _mm256_storeu_pd(e->re, run);
        _mm_storeu_pd(&e->power, power_tape_now);
        _mm_store_ss(&e->sample, sample);
        std::memcpy(&e->speed, &speed_here, sizeof speed_here);
        run = _mm256_add_pd(run, _mm256_mul_pd(v, phasor));
        phasor = _mm256_add_pd(_mm256_mul_pd(phasor, step_re),
                               _mm256_mul_pd(_mm256_permute2f128_pd(phasor, phasor, 1), step_im));
        const __m128d v2 = _mm256_castpd256_pd128(v);
        power_tape_now =
            _mm_add_pd(power_tape_now, _mm_blend_pd(_mm_mul_pd(v2, v2), speed_now, 0b10));
        ++at;
        ++e;
        if ((at & either) == 0) [[unlikely]] {
            e = to + (at & wrap);
            if ((at & 1023) == 0) {
                alignas(32) double p[4];
                _mm256_store_pd(p, phasor);
                for (int m = 0; m < 2; ++m) {
                    cplx c{p[m], p[m + 2]};
                    c /= std::abs(c);
                    p[m] = c.real();
                    p[m + 2] = c.imag();
                }
                phasor = _mm256_load_pd(p);
            }
        }
    }
    _mm256_store_pd(band.z1, z1);
    _mm256_store_pd(band.z2, z2);
    _mm256_store_pd(band.y, y);
    _mm256_store_pd(band.y_before, y_before);
    band.energy = energy;
    if constexpr (Steps) {
        band.in = in + count;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&q.given),
                     _mm_set_epi64x(static_cast<long long>(taken), static_cast<long long>(given)));
    n = at;
    _mm256_store_pd(this->phasor, phasor);
    _mm256_store_pd(sums, run);
    _mm_store_pd(power_tape, power_tape_now);
}

#else

template <class In>
void demodulator::push_band(block_band::wave<In>&, block_band::queue&, size_t, bool) {
    std::abort();  // `fuses()` says it is not here
}

#endif

template void demodulator::push_band(block_band::wave<float>&, block_band::queue&, size_t, bool);
template void demodulator::push_band(block_band::wave<double>&, block_band::queue&, size_t, bool);
