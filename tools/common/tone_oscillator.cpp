#include "tone_oscillator.h"

#include <cmath>
#include <numbers>

#include "cycles/vector_paths.h"
#include "pcm_quantiser.h"

namespace {

// The phase `count` steps on, wrapped to one cycle. One step is added as it always was (so a
// tape whose speed varies comes out as before); more are taken at once, which spares a chain of
// additions per sample and may leave the last bit of the phase otherwise than they would.
double advanced(double phase, double step, size_t count) {
    const double p = phase + step * static_cast<double>(count);
    return p - std::floor(p);
}

#if defined(TOLVANE_AVX2)
// amplitude * (s cos + c sin) for each turn, as pcm8 rounds it, eight at a time: the same
// products and sums as the plain loop (no fused multiply-add), clipped as quantise() clips.
__attribute__((target("avx2"))) size_t pcm8_turns(double s, double c, double amplitude,
                                                  const double* cosines, const double* sines,
                                                  size_t n, uint8_t* out) {
    const __m256d sv = _mm256_set1_pd(s), cv = _mm256_set1_pd(c), av = _mm256_set1_pd(amplitude);
    const __m256d low = _mm256_set1_pd(-1.0), high = _mm256_set1_pd(1.0);
    const __m256d scale = _mm256_set1_pd(127.5), middle = _mm256_set1_pd(128.0);
    const auto level = [&](size_t k) __attribute__((target("avx2"))) {
        const __m256d wave = _mm256_add_pd(_mm256_mul_pd(sv, _mm256_loadu_pd(cosines + k)),
                                           _mm256_mul_pd(cv, _mm256_loadu_pd(sines + k)));
        const __m256d v = _mm256_max_pd(low, _mm256_min_pd(_mm256_mul_pd(av, wave), high));
        return _mm256_cvttpd_epi32(_mm256_add_pd(middle, _mm256_mul_pd(scale, v)));
    };
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i words = _mm_packs_epi32(level(k), level(k + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
    }
    return k;
}
#endif

}  // namespace

double tone_oscillator::shape(double wave) const {
    return square ? (wave >= 0.0 ? amplitude : -amplitude) : amplitude * wave;
}

void tone_oscillator::begin(bool mark) {
    if (mode == tone_mode::restart && current != -1 && current != int{mark}) {
        phases[0] = 0.0;
    }
    current = mark ? 1 : 0;
}

const tone_oscillator::turns& tone_oscillator::table(bool mark, double step) {
    turns& t = tables[mark ? 1 : 0];
    if (step != t.step) {
        t.step = step;
        t.cosines.resize(block);
        t.sines.resize(block);
        for (size_t k = 0; k < block; ++k) {
            const double turn = 2.0 * std::numbers::pi * step * static_cast<double>(k);
            t.cosines[k] = std::cos(turn);
            t.sines[k] = std::sin(turn);
        }
    }
    return t;
}

template <typename Make>
void tone_oscillator::each_block(bool mark, double speed, size_t count, Make make) {
    begin(mark);
    const double& phase = phases[slot(mark)];
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < block ? count - done : block;
        const turns& t = table(mark, step(mark, speed));
        // sin(a + b) = sin a cos b + cos a sin b, with a the phase at the block's start.
        const double angle = 2.0 * std::numbers::pi * phase;
        make(std::sin(angle), std::cos(angle), t, n, done);
        advance(mark, speed, n);
        done += n;
    }
}

void tone_oscillator::steady(bool mark, double speed, size_t count, double* out) {
    each_block(mark, speed, count, [&](double s, double c, const turns& t, size_t n, size_t done) {
        for (size_t k = 0; k < n; ++k) {
            out[done + k] = shape(s * t.cosines[k] + c * t.sines[k]);
        }
    });
}

void tone_oscillator::steady_pcm8(bool mark, double speed, size_t count, uint8_t* out) {
    static const bool avx2 = avx2_here();
    if (square || !avx2) {
        double x[block];
        while (count > 0) {
            const size_t n = count < block ? count : block;
            steady(mark, speed, n, x);
            quantise(x, n, 8, out);
            out += n;
            count -= n;
        }
        return;
    }
#if defined(TOLVANE_AVX2)
    each_block(mark, speed, count, [&](double s, double c, const turns& t, size_t n, size_t done) {
        const double* cosines = t.cosines.data();
        const double* sines = t.sines.data();
        uint8_t* block_out = out + done;
        for (size_t k = pcm8_turns(s, c, amplitude, cosines, sines, n, block_out); k < n; ++k) {
            block_out[k] = pcm8(shape(s * cosines[k] + c * sines[k]));
        }
    });
#endif
}

void tone_oscillator::advance(bool mark, double speed, size_t n) {
    phases[slot(mark)] = advanced(phases[slot(mark)], step(mark, speed), n);
    if (mode == tone_mode::two) {
        phases[slot(!mark)] = advanced(phases[slot(!mark)], step(!mark, speed), n);
    }
}

void tone_oscillator::skip(bool mark, double speed, size_t count) {
    begin(mark);
    // Block by block, as steady() takes it: the phase comes out the same to the last bit.
    for (size_t n = 0; count > 0; count -= n) {
        n = count < block ? count : block;
        advance(mark, speed, n);
    }
}

void tone_oscillator::varying(bool mark, const double* speeds, size_t count, double* out) {
    begin(mark);
    const double hz = mark ? mark_hz : space_hz, other_hz = mark ? space_hz : mark_hz;
    double& phase = phases[slot(mark)];
    for (size_t i = 0; i < count; ++i) {
        out[i] = shape(std::sin(2.0 * std::numbers::pi * phase));
        phase = advanced(phase, hz * speeds[i] / rate, 1);
        if (mode == tone_mode::two) {
            phases[slot(!mark)] = advanced(phases[slot(!mark)], other_hz * speeds[i] / rate, 1);
        }
    }
}
