#include "NoiseSuppressor.h"
#include "FloatMath.h"
#include "ParameterLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QUORVANE_SSE_GAINS 1
#endif

// A note on the transforms: on every platform they run on FFTW, planned when the
// suppressor is built (the planner locks); executing a plan neither allocates nor locks.

namespace
{
    using namespace noiseSuppressorDesign;

    constexpr int firstFrameSamples = NoiseSuppressor::fftSize;
    constexpr int learnHop = NoiseSuppressor::fftSize / 2;
}

//==============================================================================
NoiseSuppressor::NoiseSuppressor()
{
    designLogInput.fill (std::numeric_limits<float>::quiet_NaN());
    reset();
}

// Members are destroyed in reverse order of declaration: cepstrumFft before analysisFft.
NoiseSuppressor::~NoiseSuppressor() = default;

void NoiseSuppressor::reset()
{
    inputFifo.clear();
    analysisFrame.fill (0.0f);
    binPower.fill (0.0f);
    analysisPending = false;
    appliedGeneration = 0;
    smoothedGain.fill (1.0f);
    rawGain.fill (1.0f);
    resetFirToIdentity();
    passThroughStateHeld = true;
    for (auto& line : delayLine)
        std::fill (std::begin (line), std::end (line), 0.0f);
    delayWriteIndex[0] = delayWriteIndex[1] = 0;
    energyRing.fill (0.0f);
    energyRingSum = 0.0;
    energyRingPos = 0;
    energyRingCount = 0;
    onsetLevel = 0.0f;
    onsetLevelValid = false;
    smoothedAmount = 0.0f;
}

void NoiseSuppressor::AnalysisFifo::clear() noexcept
{
    buffer.fill (0.0f);
    start = 0;
}

float* NoiseSuppressor::AnalysisFifo::append (int count) noexcept
{
    jassert (count > 0 && count < length);
    if (start + length + count > (int) buffer.size())
    {
        // The window has reached the end: the samples it keeps go back to the front. They
        // lie past the place they go to, so the two ranges never overlap.
        std::memcpy (buffer.data(), buffer.data() + start + count, (size_t) (length - count) * sizeof (float));
        start = 0;
        return buffer.data() + (length - count);
    }
    float* const newest = buffer.data() + start + length;
    start += count;
    return newest;
}

//==============================================================================
bool NoiseSuppressor::tryLockPending() const noexcept
{
    int expected = 0;
    return pendingLock.compare_exchange_strong (expected, -1, std::memory_order_acquire, std::memory_order_relaxed);
}

bool NoiseSuppressor::tryLockPendingShared() const noexcept
{
    // A few attempts only: another reader arriving at the same moment makes the exchange
    // fail without the lock being taken, but the audio thread must not loop on that.
    int current = pendingLock.load (std::memory_order_relaxed);
    for (int attempt = 0; attempt < 4 && current >= 0; ++attempt)
        if (pendingLock.compare_exchange_weak (current, current + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    return false;
}

void NoiseSuppressor::unlockPending() const noexcept
{
    pendingLock.store (0, std::memory_order_release);
}

void NoiseSuppressor::unlockPendingShared() const noexcept
{
    pendingLock.fetch_sub (1, std::memory_order_release);
}

// Only the message and host threads wait; the lock is never held for longer than a
// 513-value copy.
void NoiseSuppressor::lockPending() const noexcept
{
    for (int attempt = 0; ! tryLockPending(); ++attempt)
        if (attempt > 16)
            std::this_thread::yield();
}

void NoiseSuppressor::lockPendingShared() const noexcept
{
    for (int attempt = 0; ! tryLockPendingShared(); ++attempt)
        if (attempt > 16)
            std::this_thread::yield();
}

//==============================================================================
void NoiseSuppressor::installPendingProfile()
{
    if (noiseProfileGeneration.load (std::memory_order_acquire) == appliedGeneration)
        return;

    // A writer in the middle of its write will increment the counter when it is done,
    // so skipping now loses nothing: the copy happens at the next block. Readers (saves)
    // share the lock and do not hold the copy up.
    if (! tryLockPendingShared())
        return;

    // Read under the lock: the values are exactly those of this generation.
    const int g = noiseProfileGeneration.load (std::memory_order_acquire);
    activeReady = pendingReady.load (std::memory_order_relaxed);
    activeProfile = pendingProfile;
    appliedGeneration = g;
    unlockPendingShared();
}

void NoiseSuppressor::handleLearnRequest()
{
    if (! learnRequest.load (std::memory_order_relaxed))
        return;

    // With a clear, import or restore under way the request stays set and is taken at
    // the next block; taking it under the lock keeps a clear from being overtaken by a
    // start or end of learning that it raced with.
    if (! tryLockPending())
        return;

    if (learnRequest.exchange (false))
    {
        if (learning.load (std::memory_order_relaxed))
            endLearning();
        else
            startLearning();
    }

    unlockPending();
}

// Called with the pending lock held.
void NoiseSuppressor::endLearning() noexcept
{
    if (learnFrameCount > 0)
    {
        for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
        {
            const auto mean = static_cast<float> (learnAccumulator[k] / static_cast<double> (learnFrameCount));
            const float v = mean > 0.0f ? mean : 0.0f;
            activeProfile[k] = v;
            pendingProfile[k] = v;
        }
        activeReady = true;
        pendingReady.store (true, std::memory_order_relaxed);
        appliedGeneration = noiseProfileGeneration.fetch_add (1) + 1;
    }

    learnProgress.store (activeReady ? 1.0f : 0.0f, std::memory_order_relaxed);
    learning.store (false, std::memory_order_relaxed);
}

// Called with the pending lock held.
void NoiseSuppressor::startLearning() noexcept
{
    learnAccumulator.fill (0.0);
    learnFrameCount = 0;
    learnSampleCount = 0;
    learnHopCount = 0;
    firstLearnFrameDone = false;
    learnProgress.store (0.0f, std::memory_order_relaxed);
    learning.store (true, std::memory_order_relaxed);
}

void NoiseSuppressor::updateLearnProgress() noexcept
{
    const float progress = juce::jlimit (0.0f, 1.0f,
                                         static_cast<float> (learnSampleCount)
                                             / static_cast<float> (learnProgressSamples (suppressorSampleRate)));

    // A clear that ran since this sub-block began has set the progress to 0 for good;
    // the lock and the second look at the flag keep a late store from bringing the bar
    // back. When a writer holds the lock the next sub-block stores the progress.
    if (! tryLockPending())
        return;
    if (learning.load (std::memory_order_relaxed))
        learnProgress.store (progress, std::memory_order_relaxed);
    unlockPending();
}

void NoiseSuppressor::accumulateLearnFrame()
{
    // A frame that saw a non-finite sample would turn the whole average into NaN; it is
    // left out rather than counted.
    for (const float p : binPower)
        if (! std::isfinite (p))
            return;

    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
        learnAccumulator[k] += static_cast<double> (binPower[k]);
    ++learnFrameCount;
}

//==============================================================================
NoiseSuppressor::OverSubtraction NoiseSuppressor::overSubtractionFor (float s) noexcept
{
    // The single-precision constants matter: 1 - twoThirds is 0.3333333, so s = 1
    // gives t = 1 exactly (F = 2.5, -30 dB).
    constexpr float oneThird = 1.0f / 3.0f;
    constexpr float twoThirds = 2.0f / 3.0f;
    constexpr float lastSpan = 1.0f - twoThirds;

    OverSubtraction r;
    if (s <= 0.0f)
    {
        r.factor = 0.0f;
        r.floorDb = 0.0f;
    }
    else if (s <= oneThird)
    {
        const float t = s / oneThird;
        r.factor = curveFactors[0] * t;
        r.floorDb = curveFloorsDb[0] * t;
    }
    else if (s <= twoThirds)
    {
        const float t = (s - oneThird) / oneThird;
        r.factor = curveFactors[0] + (curveFactors[1] - curveFactors[0]) * t;
        r.floorDb = curveFloorsDb[0] + (curveFloorsDb[1] - curveFloorsDb[0]) * t;
    }
    else
    {
        const float t = (s - twoThirds) / lastSpan;
        r.factor = curveFactors[1] + (curveFactors[2] - curveFactors[1]) * t;
        r.floorDb = curveFloorsDb[1] + (curveFloorsDb[2] - curveFloorsDb[1]) * t;
    }
    r.floorGain = floatmath::exp10 (r.floorDb / 20.0f);
    return r;
}

float NoiseSuppressor::subtractionGain (float power, float profilePower, float factor) noexcept
{
    const float p = std::max (power, minPower);
    return std::sqrt (std::max (p - factor * profilePower, 0.0f) / p);
}

void NoiseSuppressor::computeSubtractionGains (const float* power, const float* profile, float factor, float* gains) noexcept
{
    int k = 0;
#if QUORVANE_SSE_GAINS
    // max (minPower, p) and max (0, d) with the bound first keep std::max's answers for
    // NaN and for -0; the square root and the division are the IEEE operations of the
    // scalar form.
    const __m128 lowest = _mm_set1_ps (minPower);
    const __m128 zero = _mm_setzero_ps();
    const __m128 f = _mm_set1_ps (factor);
    for (; k + 4 <= noiseProfileBins; k += 4)
    {
        const __m128 p = _mm_max_ps (lowest, _mm_loadu_ps (power + k));
        const __m128 left = _mm_max_ps (zero, _mm_sub_ps (p, _mm_mul_ps (f, _mm_loadu_ps (profile + k))));
        _mm_storeu_ps (gains + k, _mm_sqrt_ps (_mm_div_ps (left, p)));
    }
#endif
    for (; k < noiseProfileBins; ++k)
        gains[k] = subtractionGain (power[k], profile[k], factor);
}

void NoiseSuppressor::computeTargetGain (const float* raw, float floorGain, float* target) noexcept
{
    // Written so that a NaN mean (a non-finite frame) lands on the floor instead of
    // staying in smoothedGain for good.
    const auto limited = [floorGain] (float sum) noexcept {
        const float mean = sum / 3.0f;
        return ! (mean >= floorGain) ? floorGain : std::min (mean, 1.0f);
    };

    // The edges count their own bin twice; the inner bins form one simple loop.
    constexpr int last = noiseProfileBins - 1;
    target[0] = limited (raw[0] + raw[0] + raw[1]);
    for (int k = 1; k < last; ++k)
        target[k] = limited (raw[k - 1] + raw[k] + raw[k + 1]);
    target[last] = limited (raw[last - 1] + raw[last] + raw[last]);
}

bool NoiseSuppressor::energyJumped (bool historyValid, float energy, float history) noexcept
{
    return historyValid && energy > 0.0f
           && 10.0f * floatmath::log10 (std::max (energy, minEnergy) / std::max (history, minEnergy)) > onsetJumpDb;
}

bool NoiseSuppressor::frameAboveProfile (double framePower, double profilePower) noexcept
{
    const auto ratio = static_cast<float> (framePower / std::max (profilePower, static_cast<double> (minPower)));
    return 10.0f * floatmath::log10 (std::max (ratio, minPower)) > onsetOverProfileDb;
}

int NoiseSuppressor::lowBinLimit (double sampleRate) noexcept
{
    // Bin k lies at k * rate / fftSize.
    const double bins = std::ceil (slowBinsBelowHz * fftSize / sampleRate);
    return static_cast<int> (juce::jlimit (1.0, 512.0, bins));
}

int NoiseSuppressor::learnProgressSamples (double sampleRate) noexcept
{
    // Rounded half to even (the default rounding mode).
    const double samples = std::nearbyint (sampleRate * learnProgressSeconds);
    return static_cast<int> (std::max (samples, static_cast<double> (fftSize)));
}

//==============================================================================
void NoiseSuppressor::processSuppressor (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float hissAmount)
{
    const int channelCount = std::min ({ numChannels, buffer.getNumChannels(), maxChannels });
    const int sampleCount = std::min (numSamples, buffer.getNumSamples());
    if (channelCount <= 0 || sampleCount <= 0)
        return;

    const float amount = juce::jlimit (0.0f, 1.0f, hissAmount);
    const float rate = static_cast<float> (suppressorSampleRate);
    const float* channels[maxChannels] = { buffer.getReadPointer (0), channelCount > 1 ? buffer.getReadPointer (1) : nullptr };
    int kLow = -1; // found when first needed

    // Pass-through sub-blocks leave the audio as it is, so their samples are still in the
    // buffer when the next active sub-block (or the end of the block) feeds the whole run
    // of them into the FIR histories at once; only its last 128 samples are then written.
    int unfedStart = -1;
    const auto feedUnfed = [&] (int end) {
        if (unfedStart >= 0)
            feedDelayLines (buffer, channelCount, unfedStart, end - unfedStart);
        unfedStart = -1;
    };

    for (int start = 0; start < sampleCount; start += subBlockSize)
    {
        const int count = std::min (subBlockSize, sampleCount - start);

        // Amount smoothing with 25 ms, whatever the sub-block length.
        // Once the smoothed amount has reached the amount the step is exactly 0, and the
        // exponential is not needed.
        if (smoothedAmount != amount)
            smoothedAmount += (amount - smoothedAmount)
                              * (1.0f - floatmath::exp (-static_cast<float> (count) / (rate * amountTimeConstant)));
        if (std::abs (smoothedAmount - amount) < amountSnapDistance)
            smoothedAmount = amount;
        const float smoothed = smoothedAmount;

        const bool active = activeReady && (amount > amountOffAtOrBelow || smoothed > amountOffAtOrBelow);
        const bool learningNow = learning.load (std::memory_order_relaxed);

        // A frame left unanalysed by the previous sub-block is superseded by this one's
        // when this one analyses; otherwise it is analysed now, before the FIFO moves on.
        if (analysisPending && ! (learningNow || active))
            analyseFrame();
        analysisPending = false;

        // Mono mix into the analysis FIFO, and the short-term (9 ms) energy.
        const float energy = mixIntoFifo (channels, channelCount, start, count);

        if (learningNow || active)
        {
            // While only learning, a frame is used only in the sub-blocks that add one to
            // the accumulator; the others leave theirs pending, so the transform runs
            // only when the frame's power is read (or at the end of the block, which
            // leaves binPower as every sub-block's analysis would).
            const int samplesAfter = learnSampleCount > INT_MAX - count ? INT_MAX : learnSampleCount + count;
            const bool framesNeeded = active
                                      || (learningNow
                                          && (firstLearnFrameDone ? learnHopCount + count >= learnHop
                                                                  : samplesAfter >= firstFrameSamples));
            if (framesNeeded)
                analyseFrame();
            else
                analysisPending = true;
        }

        if (learningNow)
            advanceLearning (count);

        if (active)
        {
            designSuppression (smoothed, energy, kLow);
            feedUnfed (start);
            filterSubBlock (buffer, channelCount, start, count);
        }
        else
        {
            if (unfedStart < 0)
                unfedStart = start;

            // Gains of 1 and unit impulses: already so after the first pass-through
            // sub-block, until suppression writes them again.
            if (! passThroughStateHeld)
            {
                smoothedGain.fill (1.0f);
                rawGain.fill (1.0f);
                resetFirToIdentity();
                passThroughStateHeld = true;
            }

            followOnsetLevel (energy);
        }
    }

    feedUnfed (sampleCount);

    if (analysisPending)
    {
        analyseFrame();
        analysisPending = false;
    }
}

void NoiseSuppressor::advanceLearning (int count) noexcept
{
    // Saturates instead of overflowing after hours of learning at high rates.
    learnSampleCount = learnSampleCount > INT_MAX - count ? INT_MAX : learnSampleCount + count;
    updateLearnProgress();

    if (! firstLearnFrameDone)
    {
        if (learnSampleCount >= firstFrameSamples)
        {
            accumulateLearnFrame();
            firstLearnFrameDone = true;
            learnHopCount = 0;
        }
    }
    else
    {
        learnHopCount += count;
        if (learnHopCount >= learnHop)
        {
            accumulateLearnFrame();
            learnHopCount -= learnHop;
        }
    }
}

void NoiseSuppressor::designSuppression (float smoothed, float energy, int& kLow)
{
    passThroughStateHeld = false;
    const OverSubtraction curve = overSubtractionFor (smoothed);

    computeSubtractionGains (binPower.data(), activeProfile.data(), curve.factor, rawGain.data());

    float target[noiseProfileBins];
    computeTargetGain (rawGain.data(), curve.floorGain, target);

    bool onset = false;
    if (energyJumped (onsetLevelValid, energy, onsetLevel))
    {
        double framePower = 0.0;
        double profilePower = 0.0;
        for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
        {
            framePower += static_cast<double> (binPower[k]);
            profilePower += static_cast<double> (activeProfile[k]);
        }
        onset = frameAboveProfile (framePower, profilePower);
    }

    followOnsetLevel (energy);

    if (onset)
        std::fill (std::begin (target), std::end (target), 1.0f);

    // Bins 0..kLow fall slowly; the rest move at one pace, in a loop of its own.
    if (kLow < 0)
        kLow = lowBinLimit (suppressorSampleRate);
    const int lowEnd = std::min (kLow, noiseProfileBins - 1);
    for (int k = 0; k <= lowEnd; ++k)
    {
        const float pace = target[k] < smoothedGain[(size_t) k] ? slowFallCoefficient : gainCoefficient;
        smoothedGain[(size_t) k] += pace * (target[k] - smoothedGain[(size_t) k]);
    }
    for (int k = lowEnd + 1; k < noiseProfileBins; ++k)
        smoothedGain[(size_t) k] += gainCoefficient * (target[k] - smoothedGain[(size_t) k]);

    designMinimumPhaseFir (smoothedGain.data());
}

void NoiseSuppressor::followOnsetLevel (float energy) noexcept
{
    onsetLevel = onsetLevelValid ? onsetHistoryKeep * onsetLevel + onsetHistoryTake * energy : energy;
    onsetLevelValid = true;
}

float NoiseSuppressor::mixIntoFifo (const float* const* channels, int numChannels, int startSample, int numSamples) noexcept
{
    const int m = numSamples;
    float* const mono = inputFifo.append (m);

    // The sum starts from 0, as a running sum over the channels does (0 + -0 is +0, so
    // the first addition is not left out), and is divided by the channel count: by 2 that
    // is exactly a multiplication by 0.5, by 1 nothing at all.
    const float* const c0 = channels[0] + startSample;
    if (numChannels > 1)
    {
        const float* const c1 = channels[1] + startSample;
        for (int i = 0; i < m; ++i)
            mono[i] = ((0.0f + c0[i]) + c1[i]) / 2.0f;
    }
    else
    {
        for (int i = 0; i < m; ++i)
            mono[i] = 0.0f + c0[i];
    }

    // A non-finite sample would stay in the running sum for good and blind the onset
    // test; it counts as silence here (the FIR history lets it pass out).
    float energy[subBlockSize];
    for (int i = 0; i < m; ++i)
    {
        const float e = mono[i] * mono[i];
        energy[i] = std::isfinite (e) ? e : 0.0f;
    }

    // The running sum: one double addition per sample, in sample order. The ring is
    // filled only once after a reset; after that each sample replaces the oldest, in runs
    // up to the ring's end.
    double sum = energyRingSum;
    int pos = energyRingPos;
    int i = 0;
    while (i < m && energyRingCount < energyRingLength)
    {
        energyRing[(size_t) pos] = energy[i];
        sum += static_cast<double> (energy[i]);
        ++energyRingCount;
        if (++pos >= energyRingLength)
            pos = 0;
        ++i;
    }
    while (i < m)
    {
        // (A position past the end, left by a ring made shorter without a reset, takes
        // one sample and wraps, as the per-sample form does.)
        const int run = std::min (m - i, std::max (1, energyRingLength - pos));
        float* const ring = energyRing.data() + pos;
        const float* const incoming = energy + i;
        for (int j = 0; j < run; ++j)
        {
            sum += static_cast<double> (incoming[j]) - static_cast<double> (ring[j]);
            ring[j] = incoming[j];
        }
        i += run;
        pos += run;
        if (pos >= energyRingLength)
            pos = 0;
    }
    energyRingSum = sum;
    energyRingPos = pos;

    return energyRingCount > 0 ? static_cast<float> (energyRingSum / static_cast<double> (energyRingCount)) : 0.0f;
}

void NoiseSuppressor::analyseFrame() noexcept
{
    const float* const fifo = inputFifo.data();
    for (size_t i = 0; i < (size_t) fftSize; ++i)
        analysisFrame[i] = fifo[i] * analysisWindow[i];
    std::fill (analysisFrame.begin() + fftSize, analysisFrame.end(), 0.0f);
    analysisFft.performFrequencyOnlyForwardTransform (analysisFrame.data(), true);
    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
        binPower[k] = analysisFrame[k] * analysisFrame[k];
}

//==============================================================================
void NoiseSuppressor::writePendingProfile (const NoiseProfile& profile, bool ready, float progress)
{
    lockPending();
    // Never negative (nor NaN): the subtraction relies on it.
    for (size_t k = 0; k < (size_t) noiseProfileBins; ++k)
        pendingProfile[k] = profile[k] > 0.0f ? profile[k] : 0.0f;
    pendingReady.store (ready, std::memory_order_relaxed);
    learnProgress.store (progress, std::memory_order_relaxed);
    noiseProfileGeneration.fetch_add (1);
    unlockPending();
}

void NoiseSuppressor::clearPendingProfile()
{
    lockPending();
    learnRequest.store (false, std::memory_order_release);
    learning.store (false, std::memory_order_relaxed);
    pendingProfile.fill (0.0f);
    pendingReady.store (false, std::memory_order_relaxed);
    learnProgress.store (0.0f, std::memory_order_relaxed);
    noiseProfileGeneration.fetch_add (1);
    unlockPending();
}

NoiseSuppressor::ProfileSnapshot NoiseSuppressor::readPendingProfile() const
{
    ProfileSnapshot snapshot;
    lockPendingShared();
    snapshot.values = pendingProfile;
    snapshot.ready = pendingReady.load (std::memory_order_relaxed);
    unlockPendingShared();
    return snapshot;
}
