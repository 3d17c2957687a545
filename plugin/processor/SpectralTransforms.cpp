#include "SpectralTransforms.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

#if QUORVANE_USE_FFTW
 #include <fftw3.h>
 #include <mutex>
#else
 #include <juce_dsp/juce_dsp.h>
 #include <vector>
#endif

float SpectralTransform::magnitude (float re, float im) noexcept
{
    if (std::isinf (re) || std::isinf (im))
        return std::numeric_limits<float>::infinity();
    // A NaN part stays NaN through the sum.
    return static_cast<float> (std::sqrt (static_cast<double> (re) * static_cast<double> (re)
                                          + static_cast<double> (im) * static_cast<double> (im)));
}

void SpectralTransform::magnitudes (const float* pairs, int count, float* result) noexcept
{
    int k = 0;
#if defined (__SSE2__) || defined (_M_X64)
    const __m128 signless = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    for (; k + 4 <= count; k += 4)
    {
        const __m128 a = _mm_loadu_ps (pairs + 2 * k);
        const __m128 b = _mm_loadu_ps (pairs + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));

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
        _mm_storeu_ps (result + k, _mm_or_ps (_mm_and_ps (infinite, infinity), _mm_andnot_ps (infinite, m)));
    }
#endif
    for (; k < count; ++k)
        result[k] = magnitude (pairs[2 * k], pairs[2 * k + 1]);
}

#if QUORVANE_USE_FFTW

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
        static const bool done = [] {
            fftwf_make_planner_thread_safe();
            return true;
        }();
        (void) done;
    }
}

struct SpectralTransform::Engine
{
    explicit Engine (int n)
        : size (n),
          real (static_cast<float*> (fftwf_malloc (sizeof (float) * (size_t) n))),
          halfSpectrum (static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size_t) (n / 2 + 1)))),
          complexIn (static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size_t) n))),
          complexOut (static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size_t) n)))
    {
        std::memset (real, 0, sizeof (float) * (size_t) n);
        std::memset (halfSpectrum, 0, sizeof (fftwf_complex) * (size_t) (n / 2 + 1));
        std::memset (complexIn, 0, sizeof (fftwf_complex) * (size_t) n);
        std::memset (complexOut, 0, sizeof (fftwf_complex) * (size_t) n);

        makePlannerThreadSafe();
        const std::lock_guard<std::mutex> lock (plannerLock());
        // FFTW_ESTIMATE: the same plan on every run and every machine of a kind, so the
        // results do not depend on timing measurements made at start-up.
        realForward = fftwf_plan_dft_r2c_1d (n, real, halfSpectrum, FFTW_ESTIMATE);
        realInverse = fftwf_plan_dft_c2r_1d (n, halfSpectrum, real, FFTW_ESTIMATE);
        forward = fftwf_plan_dft_1d (n, complexIn, complexOut, FFTW_FORWARD, FFTW_ESTIMATE);
        backward = fftwf_plan_dft_1d (n, complexIn, complexOut, FFTW_BACKWARD, FFTW_ESTIMATE);
    }

    ~Engine()
    {
        {
            const std::lock_guard<std::mutex> lock (plannerLock());
            fftwf_destroy_plan (backward);
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (realInverse);
            fftwf_destroy_plan (realForward);
        }
        fftwf_free (complexOut);
        fftwf_free (complexIn);
        fftwf_free (halfSpectrum);
        fftwf_free (real);
    }

    // A caller's array can take the place of a planning buffer only with the same
    // alignment (FFTW's rule for its new-array execute functions).
    bool canUseDirectly (const void* callerArray, const void* planArray) const noexcept
    {
        return fftwf_alignment_of (static_cast<float*> (const_cast<void*> (callerArray)))
               == fftwf_alignment_of (static_cast<float*> (const_cast<void*> (planArray)));
    }

    const int size;
    float* const real;
    fftwf_complex* const halfSpectrum;
    fftwf_complex* const complexIn;
    fftwf_complex* const complexOut;
    fftwf_plan realForward = nullptr;
    fftwf_plan realInverse = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;
};

SpectralTransform::SpectralTransform (int order)
    : size (1 << order), engine (std::make_unique<Engine> (1 << order))
{
}

SpectralTransform::~SpectralTransform() = default;

const char* SpectralTransform::engineName() noexcept { return "FFTW"; }

void SpectralTransform::perform (const std::complex<float>* input, std::complex<float>* output, bool inverse) const noexcept
{
    auto& e = *engine;
    const fftwf_plan plan = inverse ? e.backward : e.forward;
    auto* in = reinterpret_cast<fftwf_complex*> (const_cast<std::complex<float>*> (input));
    auto* out = reinterpret_cast<fftwf_complex*> (output);

    // Out-of-place plans leave their input untouched; an in-place call, or arrays
    // aligned unlike the planning buffers, go through the engine's own buffers.
    if (input != output && e.canUseDirectly (in, e.complexIn) && e.canUseDirectly (out, e.complexOut))
    {
        fftwf_execute_dft (plan, in, out);
    }
    else
    {
        std::memcpy (e.complexIn, input, sizeof (fftwf_complex) * (size_t) size);
        fftwf_execute_dft (plan, e.complexIn, e.complexOut);
        std::memcpy (static_cast<void*> (output), e.complexOut, sizeof (fftwf_complex) * (size_t) size);
    }

    if (inverse)
    {
        // 1/N is a power of two: the product is exact, as a division would be.
        const float scale = 1.0f / static_cast<float> (size);
        auto* values = reinterpret_cast<float*> (output);
        for (int i = 0; i < 2 * size; ++i)
            values[i] *= scale;
    }
}

void SpectralTransform::performRealForward (const std::complex<float>* input, std::complex<float>* output) const noexcept
{
    auto& e = *engine;
    for (int n = 0; n < size; ++n)
        e.real[n] = input[n].real();
    fftwf_execute_dft_r2c (e.realForward, e.real, e.halfSpectrum);

    const int half = size / 2;
    for (int k = 0; k <= half; ++k)
        output[k] = { e.halfSpectrum[k][0], e.halfSpectrum[k][1] };
    for (int k = half + 1; k < size; ++k)
        output[k] = std::conj (output[size - k]);
}

void SpectralTransform::performHermitianInverse (const std::complex<float>* input, std::complex<float>* output) const noexcept
{
    auto& e = *engine;
    const int half = size / 2;
    for (int k = 0; k <= half; ++k)
    {
        e.halfSpectrum[k][0] = input[k].real();
        e.halfSpectrum[k][1] = input[k].imag();
    }
    // The plan is FFTW's backward transform of the half spectrum (it overwrites its input,
    // which is the engine's own buffer).
    fftwf_execute_dft_c2r (e.realInverse, e.halfSpectrum, e.real);

    const float scale = 1.0f / static_cast<float> (size);
    for (int n = 0; n < size; ++n)
        output[n] = { e.real[n] * scale, 0.0f };
}

void SpectralTransform::performFrequencyOnlyForwardTransform (float* data, bool onlyNonNegativeFrequencies) const noexcept
{
    auto& e = *engine;
    if (e.canUseDirectly (data, e.real))
    {
        fftwf_execute_dft_r2c (e.realForward, data, e.halfSpectrum);
    }
    else
    {
        std::memcpy (e.real, data, sizeof (float) * (size_t) size);
        fftwf_execute_dft_r2c (e.realForward, e.real, e.halfSpectrum);
    }

    const int half = size / 2;
    magnitudes (&e.halfSpectrum[0][0], half + 1, data);

    int filled = half + 1;
    if (! onlyNonNegativeFrequencies)
    {
        // A real input's spectrum is conjugate-symmetric: bin N - k has bin k's magnitude.
        for (int k = half + 1; k < size; ++k)
            data[k] = data[size - k];
        filled = size;
    }
    std::memset (data + filled, 0, sizeof (float) * (size_t) (2 * size - filled));
}

#else

struct SpectralTransform::Engine
{
    explicit Engine (int order) : fft (order), scratch ((size_t) (1 << order)) {}
    juce::dsp::FFT fft;
    std::vector<std::complex<float>> scratch;
};

SpectralTransform::SpectralTransform (int order)
    : size (1 << order), engine (std::make_unique<Engine> (order))
{
}

SpectralTransform::~SpectralTransform() = default;

const char* SpectralTransform::engineName() noexcept { return "JUCE"; }

void SpectralTransform::perform (const std::complex<float>* input, std::complex<float>* output, bool inverse) const noexcept
{
    engine->fft.perform (input, output, inverse);
}

void SpectralTransform::performRealForward (const std::complex<float>* input, std::complex<float>* output) const noexcept
{
    auto* scratch = engine->scratch.data();
    for (int n = 0; n < size; ++n)
        scratch[n] = { input[n].real(), 0.0f };
    engine->fft.perform (scratch, output, false);

    // The transform of a real input is conjugate-symmetric; the fallback engine's upper
    // half may differ from that in the last bit, so it is written from the lower half.
    for (int k = size / 2 + 1; k < size; ++k)
        output[k] = std::conj (output[size - k]);
    output[0].imag (0.0f);
    output[size / 2].imag (0.0f);
}

void SpectralTransform::performHermitianInverse (const std::complex<float>* input, std::complex<float>* output) const noexcept
{
    auto* scratch = engine->scratch.data();
    const int half = size / 2;
    for (int k = 0; k <= half; ++k)
        scratch[k] = input[k];
    scratch[0].imag (0.0f);
    scratch[half].imag (0.0f);
    for (int k = half + 1; k < size; ++k)
        scratch[k] = std::conj (scratch[size - k]);
    engine->fft.perform (scratch, output, true);
    for (int n = 0; n < size; ++n)
        output[n].imag (0.0f);
}

void SpectralTransform::performFrequencyOnlyForwardTransform (float* data, bool onlyNonNegativeFrequencies) const noexcept
{
    engine->fft.performFrequencyOnlyForwardTransform (data, onlyNonNegativeFrequencies);
}

#endif
