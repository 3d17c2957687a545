#include "QuorvaneAudioProcessor.h"
#include "GateSteps.h"
#include "PlainGateB.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    using quorvane_test::preparedProcessor;
    using quorvane_test::PlainGateB;
    using quorvane_test::bitsOf;
    using quorvane_test::updateGateB;

    float dbToLinear (float db) { return std::pow (10.0f, db / 20.0f); }

    // Feeds a mono signal (rms and peak both |x|) and returns gB for every sample.
    template <typename Signal>
    std::vector<float> run (QuorvaneAudioProcessor& p, float amount, int samples, Signal&& signal, int start = 0)
    {
        std::vector<float> out ((size_t) samples);
        for (int i = 0; i < samples; ++i)
        {
            const float x = std::abs (signal (start + i));
            out[(size_t) i] = updateGateB (p, x, x, amount);
        }
        return out;
    }

    float fullScaleSine (int i) { return (float) std::sin (2.0 * M_PI * 1000.0 * i / rate); }

    float rmsLevelDb (const QuorvaneAudioProcessor& p) { return 10.0f * std::log10 (std::max (p.gateBRmsPower, 1e-30f)); }
}

// The folded forms of the springs and the fast path are the figures the gate was
// designed with: stiffness 24^2, 150^2 and 40^2, damping 0.27 x 2 x 40, and the spring's
// weight 1.4 - 1 in single precision.
TEST (GateB, FoldedConstantsAreTheDesignFigures)
{
    EXPECT_EQ (gateBDesign::fastSpringStiffness, 576.0f);
    EXPECT_EQ (gateBDesign::slowSpringStiffness, 22500.0f);
    EXPECT_EQ (gateBDesign::presenceSpringStiffness, 1600.0f);
    EXPECT_EQ (gateBDesign::presenceSpringDamping, 21.6f);
    EXPECT_EQ (gateBDesign::fastPathSpringWeight, 0.39999998f);
}

TEST (GateB, ThresholdAndSlopeAcrossTheKnob)
{
    struct Case { float amount; float thresholdDb; float slope; };
    const Case cases[] = {
        { 0.0f, -61.59f, 0.9358f }, { 0.35f, -48.9655f, 0.949625f }, { 1.0f, -25.52f, 0.9753f },
        { 0.5f, -43.555f, 0.95555f },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (gateBThresholdDb (c.amount), c.thresholdDb) << c.amount;
        EXPECT_FLOAT_EQ (gateBSlope (c.amount), c.slope) << c.amount;
    }
    // The product, then minus 62.45, then plus 0.86, in single precision: at 0.825 that
    // order gives -31.8322525; adding -61.59 at once would give one step higher, -31.8322506.
    EXPECT_EQ (gateBThresholdDb (0.825f), -0x1.fd50e8p+4f);
    EXPECT_EQ (gateBThresholdDb (0.35f), -0x1.87b958p+5f);
    EXPECT_EQ (gateBThresholdDb (-1.0f), gateBThresholdDb (0.0f));
    EXPECT_EQ (gateBThresholdDb (2.0f), gateBThresholdDb (1.0f));
}

TEST (GateB, StaticLawClampsToItsRange)
{
    EXPECT_EQ (clampDb (-40.0f, -48.9655f, 0.949625f), 0.0f);
    EXPECT_EQ (clampDb (-48.9655f, -48.9655f, 0.949625f), 0.0f);
    EXPECT_NEAR (clampDb (-58.9655f, -48.9655f, 0.949625f), -9.49625f, 2e-5f);
    EXPECT_EQ (clampDb (-300.0f, -48.9655f, 0.949625f), -120.0f);
}

TEST (GateB, SteadyLevelBelowTheThresholdSettlesOnTheStaticLaw)
{
    // Both paths settle on the target: the presence model decays to 0 and the modelled
    // level follows the RMS level.
    struct Case { float amount; float below; float gainDb; };
    const Case cases[] = {
        { 0.35f, 10.0f, -9.49625f }, { 0.0f, 10.0f, -9.358f }, { 1.0f, 10.0f, -9.753f }, { 0.35f, 30.0f, -28.48875f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << ", " << c.below << " dB below");
        auto p = preparedProcessor();
        const float level = dbToLinear (gateBThresholdDb (c.amount) - c.below);
        const auto g = run (*p, c.amount, 96000, [&] (int) { return level; });
        // Single precision lets both smoothers come to rest a little short of the
        // target (their steps fall under half a unit in the last place).
        EXPECT_NEAR (g.back(), c.gainDb, 3e-4f);
        EXPECT_NEAR (p->gateBModelLevelDb, rmsLevelDb (*p), 1e-4f);
        EXPECT_EQ (p->gateBPresenceSmoothed, 0.0f);
    }
}

TEST (GateB, SteadyLevelAtTheThresholdSettlesOpenWithTheModelAbove)
{
    auto p = preparedProcessor();
    const float amount = 0.35f;
    const float level = dbToLinear (gateBThresholdDb (amount));
    const auto g = run (*p, amount, 96000, [&] (int) { return level; });
    EXPECT_NEAR (g.back(), 0.0f, 1e-3f);
    // Half-way up the window: 88.905 * 0.5 + 29.445 - 61.308 * 0.5 = 43.2435 dB.
    EXPECT_NEAR (p->gateBModelLevelDb - rmsLevelDb (*p), 43.24f, 0.01f);
}

TEST (GateB, PeaksWellAboveTheThresholdHoldTheModelFiftySevenDecibelsUp)
{
    auto p = preparedProcessor();
    const float amount = 0.35f;
    // RMS 10 dB above the threshold; peaks (a square wave) at the same level, beyond +6.
    const float level = dbToLinear (gateBThresholdDb (amount) + 10.0f);
    const auto g = run (*p, amount, 96000, [&] (int i) { return (i / 24) % 2 == 0 ? level : -level; });
    // In single precision the 70 ms follower and the spring stop about 0.0001 short.
    EXPECT_NEAR (p->gateBPresenceSmoothed, 1.0f, 2e-4f);
    EXPECT_NEAR (p->gateBPresenceSpring, 1.0f, 2e-4f);
    EXPECT_NEAR (p->gateBPresenceVelocity, 0.0f, 5e-3f);
    EXPECT_NEAR (p->gateBModelLevelDb - rmsLevelDb (*p), 57.042f, 0.03f);
    EXPECT_NEAR (g.back(), 0.0f, 1e-6f);

    // A full-scale input would put the model above its 24 dB ceiling.
    run (*p, amount, 9600, [] (int i) { return fullScaleSine (i); });
    EXPECT_EQ (p->gateBModelLevelDb, 24.0f);
}

TEST (GateB, FullScaleSineOpensFastAndReleasesSlowly)
{
    // 48 kHz, default amount, straight after prepareToPlay.
    auto p = preparedProcessor();
    const float amount = 0.35f;
    const int sineLength = 2400;   // 50 ms
    const auto on = run (*p, amount, sineLength, fullScaleSine);
    int opened = -1;
    for (int i = 0; i < sineLength && opened < 0; ++i)
        if (on[(size_t) i] >= -0.25f)
            opened = i;
    ASSERT_GE (opened, 0);
    EXPECT_NEAR (opened / rate * 1000.0, 2.3, 0.05);
    for (int i = opened; i < sineLength; ++i)
        ASSERT_GE (on[(size_t) i], -0.25f) << "sample " << i;

    const auto off = run (*p, amount, 48000, [] (int) { return 0.0f; });
    int held = -1, down = -1;
    for (int i = 0; i < (int) off.size(); ++i)
    {
        if (held < 0 && off[(size_t) i] < -0.25f)
            held = i;
        if (down < 0 && off[(size_t) i] <= -119.9f)
            down = i;
    }
    EXPECT_NEAR (held / rate * 1000.0, 73.0, 0.5);
    EXPECT_NEAR (down / rate * 1000.0, 236.0, 0.5);
}

// The fast smoother moves by the fraction 1 - exp (-1 / (tau * rate)) of the distance to
// its target in one sample. Its time constant is 4.5 ms for falls and for rises up to
// 16 dB; a larger rise speeds it up by 6 % per dB beyond 16 dB (17 dB: 4.5 / 1.06 ms),
// down to 1.8 ms, which a rise of 41 dB reaches. One step from a known distance shows
// which time constant the smoother took.
TEST (GateB, FastSmootherSpeedsUpOnlyForRisesBeyondSixteenDecibels)
{
    struct Case { float riseDb; double tauMs; };
    const Case cases[] = {
        { -60.0f, 4.5 }, { -30.0f, 4.5 }, { 8.0f, 4.5 }, { 14.0f, 4.5 }, { 15.0f, 4.5 }, { 15.9f, 4.5 },
        { 16.1f, 4.4731610 }, { 17.0f, 4.2452830 }, { 18.0f, 4.0178571 }, { 20.0f, 3.6290323 },
        { 30.0f, 2.4456522 }, { 40.0f, 1.8442623 }, { 41.0f, 1.8 }, { 60.0f, 1.8 }, { 110.0f, 1.8 },
    };
    const float amount = 0.35f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rise " << c.riseDb << " dB");
        auto p = preparedProcessor();
        // A steady input holds the RMS detector where it is: far above the threshold for
        // a rise (target 0 dB), digital silence for a fall (target -120 dB).
        const bool rise = c.riseDb > 0.0f;
        const float input = rise ? 0.5f : 0.0f;
        const float targetDb = rise ? 0.0f : -120.0f;
        p->gateBRmsPower = p->gateBPeakPower = input * input;
        p->gateBFastDb = targetDb - c.riseDb;
        updateGateB (*p, input, input, amount);
        ASSERT_EQ (clampDb (rmsLevelDb (*p), gateBThresholdDb (amount), gateBSlope (amount)), targetDb);

        const double moved = ((double) p->gateBFastDb - (targetDb - c.riseDb)) / c.riseDb;
        const double expected = 1.0 - std::exp (-1.0 / (c.tauMs * 0.001 * rate));
        EXPECT_NEAR (moved, expected, expected * 2e-4);
    }
}

// Both detectors attack in 50 us (2.4 samples at 48 kHz: one sample from 0 toward 1 moves
// 1 - exp (-1 / 2.4) = 0.340759 of the way). The RMS detector releases in 4 ms (192
// samples), the peak detector in 0.75 ms (36 samples): after 36 samples of silence the
// peak power is e^-1 = 0.367879 of its start and the RMS power exp (-36 / 192) = 0.829029;
// after 192 samples the RMS power is e^-1 and the peak power exp (-192 / 36) = 0.004828.
TEST (GateB, DetectorsAttackInFiftyMicrosecondsAndReleaseInTheirOwnTimes)
{
    struct Case { const char* what; float startPower; float input; int samples; double rmsPower; double peakPower; };
    const Case cases[] = {
        { "attack, one sample", 0.0f, 1.0f, 1, 0.340759, 0.340759 },
        { "release, 36 samples", 1.0f, 0.0f, 36, 0.829029, 0.367879 },
        { "release, 192 samples", 1.0f, 0.0f, 192, 0.367879, 0.004828 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = preparedProcessor();
        p->gateBRmsPower = p->gateBPeakPower = c.startPower;
        run (*p, 0.35f, c.samples, [&] (int) { return c.input; });
        EXPECT_NEAR (p->gateBRmsPower, c.rmsPower, c.rmsPower * 2e-4);
        EXPECT_NEAR (p->gateBPeakPower, c.peakPower, c.peakPower * 2e-4);
    }
}

// Presence follows in 70 ms: from 0, with the peaks above the window, 3360 samples bring
// it to 1 - e^-1 = 0.632121. Out of the window it decays in 40 ms: 1920 samples of silence
// leave e^-1 = 0.367879 of the follower and of the spring.
TEST (GateB, PresenceFollowsInSeventyMillisecondsAndDecaysInForty)
{
    {
        auto p = preparedProcessor();
        p->gateBRmsPower = p->gateBPeakPower = 0.25f;
        run (*p, 0.35f, 3360, [] (int) { return 0.5f; });
        EXPECT_NEAR (p->gateBPresenceSmoothed, 0.632121f, 2e-4f);
    }
    {
        auto p = preparedProcessor();
        p->gateBRmsPower = p->gateBPeakPower = 0.0f;
        p->gateBPresenceSmoothed = p->gateBPresenceSpring = 1.0f;
        run (*p, 0.35f, 1920, [] (int) { return 0.0f; });
        EXPECT_NEAR (p->gateBPresenceSmoothed, 0.367879f, 2e-4f);
        EXPECT_NEAR (p->gateBPresenceSpring, 0.367879f, 2e-4f);
        EXPECT_EQ (p->gateBPresenceVelocity, 0.0f);
    }
}

// Presence counts once it exceeds 0.001, a level 0.012 dB into the 12 dB window.
// 0.006 dB in (presence 0.0005) and 0.0114 dB in (0.00095) leave the model at rest;
// 0.0126 dB in (0.00105) and 0.06 dB in (0.005) move it, and the smoothed presence
// settles on that figure. The two middle cases lie 5 % either side of the epsilon.
TEST (GateB, PresenceCountsOnlyAboveItsEpsilon)
{
    struct Case { float intoWindowDb; float presence; };
    const Case cases[] = { { 0.006f, 0.0f }, { 0.0114f, 0.0f }, { 0.0126f, 0.00105f }, { 0.06f, 0.005f } };
    const float amount = 0.35f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.intoWindowDb << " dB into the window");
        auto p = preparedProcessor();
        const float level = dbToLinear (gateBThresholdDb (amount) - 6.0f + c.intoWindowDb);
        run (*p, amount, 48000, [&] (int) { return level; });
        if (c.presence == 0.0f)
            EXPECT_EQ (p->gateBPresenceSmoothed, 0.0f);
        else
            EXPECT_NEAR (p->gateBPresenceSmoothed, c.presence, c.presence * 0.01f);
    }
}

// A step of presence from 0 to 1 rings the presence spring as a 40 rad/s oscillator
// with damping ratio 0.27: its peak, 1 + exp (-pi * 0.27 / sqrt (1 - 0.27^2)) = 1.41439,
// comes pi / (40 * sqrt (1 - 0.27^2)) = 81.57 ms after the step.
TEST (GateB, PresenceSpringRingsAtFortyRadiansPerSecondWithDampingPointTwoSeven)
{
    auto p = preparedProcessor();
    p->gateBRmsPower = p->gateBPeakPower = 0.25f;
    float highest = 0.0f;
    int highestAt = -1;
    for (int i = 1; i <= (int) (0.2 * rate); ++i)
    {
        updateGateB (*p, 0.5f, 0.5f, 0.35f);
        if (p->gateBPresenceSpring > highest)
        {
            highest = p->gateBPresenceSpring;
            highestAt = i;
        }
    }
    EXPECT_NEAR (highest, 1.41439f, 2e-3f);
    EXPECT_NEAR (highestAt / rate * 1000.0, 81.57, 0.2);
}

// The springs from a held target, against the continuous-time responses of their
// design. Fast path, 24 rad/s: rising with damping ratio 0.55 it first reaches its
// target after (pi - acos 0.55) / (24 * sqrt (1 - 0.55^2)) = 107.42 ms; falling with
// ratio 2 (poles at -6.431 and -89.569 per second) it is half-way after 119.37 ms. Slow
// path, 150 rad/s: rising critically damped, (1 + w t) exp (-w t) = 1/2 at 11.19 ms;
// falling with ratio 1.3 (poles -70.40 and -319.60) half-way after 13.26 ms.
TEST (GateB, SpringsMoveInTheTimesOfTheirFrequencyAndDamping)
{
    enum class Spring { fast, slow };
    struct Case { const char* what; Spring spring; bool rise; float crossingDb; double ms; };
    const Case cases[] = {
        { "fast, rising", Spring::fast, true, 0.0f, 107.42 },
        { "fast, falling", Spring::fast, false, -60.0f, 119.37 },
        { "slow, rising", Spring::slow, true, -60.0f, 11.19 },
        { "slow, falling", Spring::slow, false, -60.0f, 13.26 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = preparedProcessor();
        // Held targets: a loud input puts both targets at 0 dB; silence puts the RMS level
        // on its floor, and with the modelled level there too both targets are -120 dB.
        const float input = c.rise ? 0.5f : 0.0f;
        p->gateBRmsPower = p->gateBPeakPower = input * input;
        float& position = c.spring == Spring::fast ? p->gateBSpringDb : p->gateBSlowDb;
        position = c.rise ? -120.0f : 0.0f;
        if (! c.rise)
            p->gateBModelLevelDb = -300.0f;
        int crossed = -1;
        for (int i = 1; i <= (int) (0.3 * rate) && crossed < 0; ++i)
        {
            updateGateB (*p, input, input, 0.35f);
            if (c.rise ? position >= c.crossingDb : position <= c.crossingDb)
                crossed = i;
        }
        EXPECT_NEAR (crossed / rate * 1000.0, c.ms, 0.1);
    }
}

// With the presence at rest at 1 but its spring moving down at 40 per second, one sample
// (the spring's damping, 21.6 per second, slows it to -39.982 and moves it to 0.999167)
// puts the modelled level ((88.905 + 29.445) - 61.308 * 0.999167) + 86.673 * (-39.982 / 40)
// = -29.541 dB from the RMS level.
TEST (GateB, ModelledLevelFollowsThePresenceVelocity)
{
    auto p = preparedProcessor();
    const float amount = 0.35f;
    const float rms = dbToLinear (gateBThresholdDb (amount));
    p->gateBRmsPower = rms * rms;
    p->gateBPeakPower = 0.25f;
    p->gateBPresenceSmoothed = p->gateBPresenceSpring = 1.0f;
    p->gateBPresenceVelocity = -40.0f;
    updateGateB (*p, rms, 0.5f, amount);
    EXPECT_NEAR (p->gateBPresenceVelocity, -39.982f, 1e-4f);
    EXPECT_NEAR (p->gateBModelLevelDb - rmsLevelDb (*p), -29.541f, 0.005f);
}

TEST (GateB, SilenceSettlesJustAboveTheFloorWithoutOvershoot)
{
    auto p = preparedProcessor();
    const float amount = 0.35f;
    run (*p, amount, 4800, fullScaleSine);
    const auto off = run (*p, amount, 5 * 48000, [] (int) { return 0.0f; });

    // Falling all the way: never back up by more than rounding, never at or below -120.
    for (size_t i = 1; i < off.size(); ++i)
    {
        ASSERT_GT (off[i], -120.0f) << "sample " << i;
        ASSERT_LE (off[i], off[i - 1] + 1e-4f) << "sample " << i;
    }
    EXPECT_LT (off.back(), -119.99f);
    // So the factor is about 0.000001 rather than 0: silence is attenuated by ~120 dB.
    EXPECT_GT (dbToGain (off.back()), 0.0f);
    EXPECT_NEAR (dbToGain (off.back()), 1e-6f, 0.02e-6f);
    EXPECT_GE (p->gateBSlowDb, -120.0f);
    // The RMS level has reached its -300 dB floor, and the modelled level has followed it.
    EXPECT_NEAR (p->gateBModelLevelDb, -300.0f, 1e-3f);
}

TEST (GateB, StateEvolvesWhileOffAndWithoutAPreparedBlock)
{
    // updateGateB prepares its own block constants when the amount or the rate changes,
    // so a caller that skips prepareGateBBlock gets the same numbers.
    auto a = preparedProcessor();
    auto b = preparedProcessor();
    const float amounts[] = { 0.0f, 0.35f, 0.0001f, 0.8f };
    for (int block = 0; block < 40; ++block)
    {
        const float amount = amounts[block % 4];
        a->prepareGateBBlock (amount);
        for (int i = 0; i < 256; ++i)
        {
            const float x = (block % 3 == 0) ? 0.0f : 0.3f * fullScaleSine (block * 256 + i);
            const float ga = updateGateB (*a, std::abs (x), std::abs (x), amount);
            const float gb = updateGateB (*b, std::abs (x), std::abs (x), amount);
            ASSERT_EQ (ga, gb) << "block " << block << " sample " << i;
        }
    }
    // The detectors ran through the "off" blocks too.
    EXPECT_GT (a->gateBRmsPower, 1e-12f);
}

TEST (GateB, RateChangeIsTakenUpByThePreparedConstants)
{
    auto p = preparedProcessor (96000.0);
    const auto on = run (*p, 0.35f, 9600, [] (int i) { return (float) std::sin (2.0 * M_PI * 1000.0 * i / 96000.0); });
    int opened = -1;
    for (int i = 0; i < (int) on.size() && opened < 0; ++i)
        if (on[(size_t) i] >= -0.25f)
            opened = i;
    // The same time in milliseconds as at 48 kHz.
    EXPECT_NEAR (opened / 96000.0 * 1000.0, 2.3, 0.05);
}

TEST (GateB, BadInputsLeaveTheStateFinite)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f })
    {
        auto p = preparedProcessor();
        updateGateB (*p, bad, bad, 0.35f);
        const auto g = run (*p, 0.35f, 5 * 48000, [] (int) { return 0.0f; });
        for (const float v : { p->gateBRmsPower, p->gateBPeakPower, p->gateBFastDb, p->gateBSpringDb,
                               p->gateBSpringVelocity, p->gateBModelLevelDb, p->gateBSlowDb, p->gateBSlowVelocity,
                               p->gateBPresenceSmoothed, p->gateBPresenceSpring, p->gateBPresenceVelocity })
            EXPECT_TRUE (std::isfinite (v));
        EXPECT_LT (g.back(), -119.9f);
    }
}

// An infinite input holds both detectors at their +300 dB ceiling rather than at
// infinity, so they recover on their own: the RMS detector's 4 ms release takes
// 4 ms * ln (1e30 / 1e-12) = 386.8 ms to bring it from there back down to -120 dB.
TEST (GateB, InfiniteInputStopsTheDetectorsAtTheirCeiling)
{
    auto p = preparedProcessor();
    run (*p, 0.35f, 100, [] (int) { return std::numeric_limits<float>::infinity(); });
    EXPECT_NEAR (rmsLevelDb (*p), 300.0f, 0.01f);
    EXPECT_NEAR (10.0f * std::log10 (p->gateBPeakPower), 300.0f, 0.01f);

    int recovered = -1;
    for (int i = 1; i <= 48000 && recovered < 0; ++i)
    {
        updateGateB (*p, 0.0f, 0.0f, 0.35f);
        if (rmsLevelDb (*p) <= -120.0f)
            recovered = i;
    }
    EXPECT_NEAR (recovered / rate * 1000.0, 386.8, 0.5);
}

namespace
{
    // A level that crosses every bound the block relies on: long holds at levels from
    // silence to full scale (the loud levels where the modelled level sits just under its
    // ceiling among them), steps up of every size (fast rises with and without the
    // shortest time constant), hiss inside the presence window, and a slow sweep.
    std::vector<float> boundaryCrossingLevels (double rate, float amount, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        const float thr = gateBThresholdDb (amount);
        const int hold = (int) (rate * 0.12);
        std::vector<float> out;
        const auto add = [&] (float db, int n, float spread) {
            for (int i = 0; i < n; ++i)
            {
                const float tone = (float) std::sin (2.0 * M_PI * 180.0 * (double) out.size() / rate);
                out.push_back (std::abs (dbToLinear (db) * (0.8f * tone + spread * noise (rng))));
            }
        };
        const float levels[] = { -200.0f, thr - 20.0f, -10.0f, thr - 6.0f, -30.0f, -36.0f, -33.0f, thr + 6.0f,
                                 -140.0f, -3.0f, thr, -25.0f, thr - 30.0f, thr + 20.0f, 0.0f };
        for (const float db : levels)
            add (db, hold, 0.3f);
        // Steps up by 12 to 110 dB from near silence.
        for (float stepDb = 12.0f; stepDb <= 110.0f; stepDb += 7.0f)
        {
            add (-125.0f, hold / 2, 0.0f);
            add (-125.0f + stepDb, hold / 4, 0.0f);
        }
        // Hiss alone, centred on the window.
        for (int i = 0; i < hold * 2; ++i)
            out.push_back (std::abs (dbToLinear (thr) * noise (rng)));
        // A slow sweep from -100 dB to +3 dB and back.
        const int sweep = (int) rate;
        for (int i = 0; i < 2 * sweep; ++i)
        {
            const float position = i < sweep ? (float) i / sweep : 2.0f - (float) i / sweep;
            add (-100.0f + 103.0f * position, 1, 0.2f);
        }
        for (int i = 0; i < (int) (rate * 0.3); ++i)
            out.push_back (0.0f);
        return out;
    }
}

// The block's shortcuts (skipped logarithms, a lower bound of loud levels, coefficients
// made once) against the plain arithmetic: every gain and every state value bit for bit,
// at several rates, amounts and run lengths, with denormals flushed (as on the audio
// thread) and without.
TEST (GateB, RunsGiveThePlainArithmeticBitForBit)
{
    struct Case { double rate; float amount; int run; bool flushDenormals; };
    const Case cases[] = {
        { 48000.0, 0.35f, 512, true }, { 48000.0, 0.35f, 1, false }, { 44100.0, 0.0f, 37, true },
        { 96000.0, 0.9f, 64, false }, { 8000.0, 1.0f, 100, true }, { 192000.0, 0.2f, 4096, true },
        { 48000.0, 0.001f, 129, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", amount " << c.amount << ", run " << c.run
                                         << (c.flushDenormals ? ", denormals flushed" : ""));
        std::unique_ptr<juce::ScopedNoDenormals> flush;
        if (c.flushDenormals)
            flush = std::make_unique<juce::ScopedNoDenormals>();

        auto p = preparedProcessor (c.rate);
        PlainGateB plain { c.rate };
        const auto levels = boundaryCrossingLevels (c.rate, c.amount, 5u);
        // Peaks and RMS differ as for a stereo pair: the peak is the larger channel.
        std::vector<float> rms (levels.size()), peaks (levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
        {
            peaks[i] = levels[i];
            rms[i] = levels[i] * (i % 3 == 0 ? 1.0f : 0.75f);
        }
        std::vector<float> gains ((size_t) c.run);
        for (size_t start = 0; start < levels.size(); start += (size_t) c.run)
        {
            const int n = (int) std::min ((size_t) c.run, levels.size() - start);
            p->updateGateBRun (rms.data() + start, peaks.data() + start, n, c.amount, gains.data());
            for (int i = 0; i < n; ++i)
            {
                const float expected = plain.update (rms[start + (size_t) i], peaks[start + (size_t) i], c.amount);
                ASSERT_EQ (bitsOf (gains[(size_t) i]), bitsOf (expected))
                    << "sample " << start + (size_t) i << ": " << gains[(size_t) i] << " vs " << expected;
            }
            const float state[] = { p->gateBPeakPower, p->gateBRmsPower, p->gateBFastDb, p->gateBSpringDb,
                                    p->gateBSpringVelocity, p->gateBModelLevelDb, p->gateBSlowDb, p->gateBSlowVelocity,
                                    p->gateBPresenceSmoothed, p->gateBPresenceSpring, p->gateBPresenceVelocity };
            const float expectedState[] = { plain.peakPower, plain.rmsPower, plain.fast, plain.spring,
                                            plain.springVelocity, plain.model, plain.slow, plain.slowVelocity,
                                            plain.smoothed, plain.presence, plain.presenceVelocity };
            for (size_t v = 0; v < std::size (state); ++v)
                ASSERT_EQ (bitsOf (state[v]), bitsOf (expectedState[v])) << "state value " << v << " after sample " << start + (size_t) n;
        }
    }
}
