#pragma once

#include <complex>
#include <memory>

// A Fourier transform of 2^order points with the framework FFT's contract: the forward
// transform is unnormalised, X_k = sum_n x_n e^(-2 pi i k n / N); the inverse uses
// e^(+2 pi i k n / N) and is scaled by 1/N, so an inverse after a forward gives back the
// input.
//
// The engine behind it is FFTW (single precision) in every build, the Windows module's
// included, with plans made here, on buffers aligned for its SIMD code. Construction and destruction plan and free, so they
// belong on the message thread (a process-wide lock guards FFTW's planner, which is not
// thread-safe); the transforms themselves neither allocate nor lock, and one object
// must be used by one thread at a time (it owns the scratch buffers).
class FourierTransform
{
public:
    explicit FourierTransform (int order);
    ~FourierTransform();

    int getSize() const noexcept { return size; }

    // The forward transform of a real input: the imaginary parts of `input` are taken as
    // 0. Bins above size/2 are written as the conjugates of their mirror bins (size - k),
    // which is what the transform of a real input is, exactly.
    void performRealForward (const std::complex<float>* input, std::complex<float>* output) const noexcept;

    // The inverse transform of a conjugate-symmetric spectrum (X_(size-k) = conj X_k),
    // scaled by 1/size: only bins 0..size/2 of `input` are read, the others are taken
    // as their mirrors' conjugates, and the output is real (imaginary parts 0).
    void performHermitianInverse (const std::complex<float>* input, std::complex<float>* output) const noexcept;

    // `data` holds 2 * size floats, the real input in the first size. Afterwards floats
    // 0..size/2 hold the magnitudes |X_k| of the forward transform's bins 0..size/2
    // (not squared), and the rest of the buffer is 0; with onlyNonNegativeFrequencies
    // false, floats 0..size-1 hold the magnitudes of every bin.
    void performFrequencyOnlyForwardTransform (float* data, bool onlyNonNegativeFrequencies = true) const noexcept;

    // |re + i im| as the framework's frequency-only transform forms it (the C library's
    // hypotf: the square root of the sum of squares in double precision, rounded once).
    static float magnitude (float re, float im) noexcept;
    // magnitude() of `count` interleaved (re, im) pairs, four at a time where the
    // processor can: the same operations, so the same results.
    static void magnitudes (const float* pairs, int count, float* result) noexcept;

    // e^(-2 pi i k / n) as the passes around the half-size transforms use it: the
    // product 2 pi k / n in double precision, its cosine and sine from our own function
    // (the C library's differ between the builds), each rounded to float.
    static std::complex<float> twiddle (int k, int n) noexcept;

private:
    struct Engine;
    // The tests' look at FFTW's plans (tests/support/FourierPlans.h); nothing of it ships.
    friend struct FourierPlans;

    int size;
    std::unique_ptr<Engine> engine;

    FourierTransform (const FourierTransform&) = delete;
    FourierTransform& operator= (const FourierTransform&) = delete;
};
