/*
 * Implements FourierTransform on single-precision FFTW: an N-point real transform goes through
 * half-size complex plans owned by a per-object Engine, which also holds the twiddles e^(-2 pi i
 * k/N) for k = 0..N/2 and a spectrum buffer of N/2 + 1 bins. The public transforms fill Engine
 * buffers, call forwardReal or inverseReal, then mirror, scale or reduce the result into the
 * caller's layout. Plan creation and destruction share one process-wide mutex, and the magnitude
 * helpers have an SSE2 path built to match the scalar one.
 */
#include "FourierTransforms.h"
#include "FourierEngine.h"
#include "FloatMath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

#include <mutex>

float FourierTransform::magnitude (float re, float im) noexcept
{
    // Infinity is tested first because an infinite square summed with a NaN square would give NaN;
    // this way an infinite part wins over a NaN partner, as hypot does. Each square is exact in
    // double (24-bit mantissas give at most 48-bit products), so only the sum, the root and the
    // final float conversion round.
    if (std::isinf (re) || std::isinf (im))
        return std::numeric_limits<float>::infinity();
    // A NaN part stays NaN through the sum.
    return static_cast<float> (std::sqrt (static_cast<double> (re) * static_cast<double> (re)
                                          + static_cast<double> (im) * static_cast<double> (im)));
}

void FourierTransform::magnitudes (const float* pairs, int count, float* result) noexcept
{
    // k is shared by both loops: the SSE2 loop takes groups of four pairs and the scalar loop
    // finishes the rest, e.g. count 7 gives one vector step (pairs 0..3) and three scalar ones.
    int k = 0;
#if defined (__SSE2__) || defined (_M_X64)
    // Every bit but the sign, so ANDing with it gives |value| and one compare against +infinity
    // catches both infinities.
    const __m128 signless = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    for (; k + 4 <= count; k += 4)
    {
        const __m128 a = _mm_loadu_ps (pairs + 2 * k);
        const __m128 b = _mm_loadu_ps (pairs + 2 * k + 4);
        // The eight floats hold four (re, im) pairs; the shuffles pick the even floats (reals) and
        // the odd floats (imaginaries) of a then b, keeping pair order.
        const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));

        // Widened to double as in magnitude(), two lanes at a time; movehl brings lanes 2 and 3
        // down for the high half.
        const __m128d reLow = _mm_cvtps_pd (re);
        const __m128d reHigh = _mm_cvtps_pd (_mm_movehl_ps (re, re));
        const __m128d imLow = _mm_cvtps_pd (im);
        const __m128d imHigh = _mm_cvtps_pd (_mm_movehl_ps (im, im));
        const __m128d low = _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (reLow, reLow), _mm_mul_pd (imLow, imLow)));
        const __m128d high = _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (reHigh, reHigh), _mm_mul_pd (imHigh, imHigh)));
        const __m128 m = _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));

        // An infinite part gives an infinite magnitude, even beside a NaN.
        const __m128 infinite = _mm_or_ps (_mm_cmpeq_ps (_mm_and_ps (re, signless), infinity),
                                           _mm_cmpeq_ps (_mm_and_ps (im, signless), infinity));
        // Lanes flagged infinite take +infinity, the others the computed magnitude.
        _mm_storeu_ps (result + k, _mm_or_ps (_mm_and_ps (infinite, infinity), _mm_andnot_ps (infinite, m)));
    }
#endif
    for (; k < count; ++k)
        result[k] = magnitude (pairs[2 * k], pairs[2 * k + 1]);
}

std::complex<float> FourierTransform::twiddle (int k, int n) noexcept
{
    // The angle is formed in double: k 1 and n 8 give -pi/4, returned as the float pair
    // (0.70710677, -0.70710677).
    const double angle = -6.283185307179586476925286766559 * k / n;
    double sine, cosine;
    floatmath::sincosOfDouble (angle, sine, cosine);
    return { static_cast<float> (cosine), static_cast<float> (sine) };
}

namespace
{
    // FFTW's planner and plan destruction share global state and are not thread-safe;
    // its execution is. Every plan of the process is made and destroyed under this lock.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    // Other code in the same host process may plan with the same library; FFTW's own
    // planner lock covers them too.
    void makePlannerThreadSafe()
    {
        // Calls fftwf_make_planner_thread_safe once per process; C++ runs a local static's
        // initialiser only once, even under concurrent first calls.
        static const bool done = [] {
            fftwf_make_planner_thread_safe();
            return true;
        }();
        (void) done;
    }

    template <typename T>
    T* allocateAligned (size_t count)
    {
        // Zeroed so that no buffer holds indeterminate values before the first transform writes
        // it.
        auto* p = static_cast<T*> (fftwf_malloc (sizeof (T) * count));
        std::memset (static_cast<void*> (p), 0, sizeof (T) * count);
        return p;
    }
}

// For n 1024: half 512, halfIn and halfOut hold 512 complex values (1024 floats, exactly one real
// input), spectrum and twiddles 513 bins (0..half).
FourierTransform::Engine::Engine (int n)
    : size (n),
      half (n / 2),
      halfIn (allocateAligned<fftwf_complex> ((size_t) n / 2)),
      halfOut (allocateAligned<fftwf_complex> ((size_t) n / 2)),
      spectrum (allocateAligned<fftwf_complex> ((size_t) n / 2 + 1)),
      twiddles (allocateAligned<fftwf_complex> ((size_t) n / 2 + 1))
{
    for (int k = 0; k <= half; ++k)
    {
        const std::complex<float> w = twiddle (k, n);
        twiddles[k][0] = w.real();
        twiddles[k][1] = w.imag();
    }

    makePlannerThreadSafe();
    // Both plans are made on the same halfIn and halfOut buffers, so one Engine can run only one
    // transform at a time.
    const std::lock_guard<std::mutex> lock (plannerLock());
    // FFTW_ESTIMATE: the same plan on every run and every machine of a kind, so the
    // results do not depend on timing measurements made at start-up.
    halfForward = fftwf_plan_dft_1d (half, halfIn, halfOut, FFTW_FORWARD, FFTW_ESTIMATE);
    halfBackward = fftwf_plan_dft_1d (half, halfIn, halfOut, FFTW_BACKWARD, FFTW_ESTIMATE);
}

FourierTransform::Engine::~Engine()
{
    {
        // The plans are destroyed under the planner lock before the buffers they were made on are
        // freed.
        const std::lock_guard<std::mutex> lock (plannerLock());
        fftwf_destroy_plan (halfBackward);
        fftwf_destroy_plan (halfForward);
    }
    for (auto* p : { twiddles, spectrum, halfOut, halfIn })
        fftwf_free (p);
}

FourierTransform::FourierTransform (int order)
    : size (1 << order), engine (std::make_unique<Engine> (1 << order))
{
}

FourierTransform::~FourierTransform() = default;

void FourierTransform::performRealForward (const std::complex<float>* input, std::complex<float>* output) const noexcept
{
    auto& e = *engine;
    // halfIn is viewed as size plain floats; only the real parts (even floats) of input are copied
    // in.
    auto* real = &e.halfIn[0][0];
    const auto* in = reinterpret_cast<const float*> (input);
    for (int n = 0; n < size; ++n)
        real[n] = in[2 * n];
    e.forwardReal (real);

    const int half = size / 2;
    auto* out = reinterpret_cast<float*> (output);
    std::memcpy (out, e.spectrum, sizeof (float) * 2 * (size_t) (half + 1));
    // Upper bins mirror the lower ones, e.g. for size 8, bin 5 is the conjugate of bin 3 and bin 7
    // of bin 1.
    for (int k = half + 1; k < size; ++k)
    {
        out[2 * k] = out[2 * (size - k)];
        out[2 * k + 1] = -out[2 * (size - k) + 1];
    }
}

void FourierTransform::performHermitianInverse (const std::complex<float>* input, std::complex<float>* output) const noexcept
{
    auto& e = *engine;
    e.inverseReal (input);

    // The 1/size factor gives the inverse its normalisation, e.g. 1/1024 for size 1024.
    const float scale = 1.0f / static_cast<float> (size);
    const auto* real = &e.halfOut[0][0];
    auto* out = reinterpret_cast<float*> (output);
    for (int n = 0; n < size; ++n)
    {
        out[2 * n] = real[n] * scale;
        out[2 * n + 1] = 0.0f;
    }
}

void FourierTransform::performFrequencyOnlyForwardTransform (float* data, bool onlyNonNegativeFrequencies) const noexcept
{
    auto& e = *engine;
    e.forwardReal (data);

    const int half = size / 2;
    // The magnitudes of bins 0..half overwrite data from float 0 on; they are read from spectrum,
    // a separate buffer, so nothing is overwritten before it is used.
    magnitudes (&e.spectrum[0][0], half + 1, data);

    int filled = half + 1;
    if (! onlyNonNegativeFrequencies)
    {
        // A real input's spectrum is conjugate-symmetric: bin N - k has bin k's magnitude.
        for (int k = half + 1; k < size; ++k)
            data[k] = data[size - k];
        filled = size;
    }
    // Clears the rest of the 2 * size floats: for size 8, floats 5..15 with only non-negative
    // frequencies, otherwise 8..15.
    std::memset (data + filled, 0, sizeof (float) * (size_t) (2 * size - filled));
}

