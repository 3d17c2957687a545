#include "QuorvaneAudioProcessor.h"
#include "GateSteps.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using quorvane_test::gateCCurveDb;
using quorvane_test::gateCCurveWithFloorDb;

namespace
{
    constexpr double rate = 48000.0;

    using quorvane_test::preparedProcessor;
    using quorvane_test::applyGateCLevel;
    using quorvane_test::updateGateC;

    // Worked figures are printed to four decimals.
    constexpr float printed = 1e-4f;

    float nextDown (float v) { return std::nextafter (v, -1000.0f); }
    float nextUp (float v) { return std::nextafter (v, 1000.0f); }
}

TEST (GateC, ThresholdTableAtAndBetweenItsPoints)
{
    struct Case { float x; float db; };
    const Case cases[] = {
        { -1.0f, -77.63f }, { 0.0f, -77.63f }, { 0.05f, -74.33f }, { 0.1f, -71.6506f }, { 0.25f, -62.8319f },
        { 0.5f, -47.9781f }, { 0.75f, -31.7644f }, { 0.9f, -18.7488f }, { 0.95f, -14.33f }, { 1.0f, -9.68f },
        { 2.0f, -9.68f },
        // Halfway between points.
        { 0.025f, -75.98f }, { 0.375f, -55.405f }, { 0.975f, -12.005f },
        // A quarter of the way from 0.5 to 0.75.
        { 0.5625f, -43.924675f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gateCThresholdDb (c.x), c.db, 2e-5f) << "x " << c.x;
    EXPECT_EQ (gateCThresholdDb (0.0f), -77.63f);
    EXPECT_EQ (gateCThresholdDb (1.0f), -9.68f);
}

TEST (GateC, FloorTableAtAndBetweenItsPoints)
{
    struct Case { float x; float db; };
    const Case cases[] = {
        { -0.5f, -34.5f }, { 0.0f, -34.5f }, { 0.1f, -45.95f }, { 0.195f, -55.98f }, { 0.25f, -62.02f },
        { 0.3f, -67.67f }, { 0.35f, -73.46f }, { 0.4f, -79.39f }, { 0.5f, -91.72f }, { 0.75f, -120.0f },
        { 0.9f, -120.0f }, { 1.0f, -120.0f }, { 3.0f, -120.0f },
        { 0.05f, -40.225f }, { 0.45f, -85.555f }, { 0.625f, -105.86f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gateCFloorDb (c.x), c.db, 2e-5f) << "x " << c.x;
}

TEST (GateC, OffsetTablesClampOutsideTheirRange)
{
    const float table[5] { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };
    struct Case { float x; float value; };
    const Case cases[] = {
        { -1.0f, 1.0f }, { 0.0f, 1.0f }, { 0.1f, 1.0f }, { 0.175f, 1.5f }, { 0.25f, 2.0f }, { 0.375f, 3.0f },
        { 0.5f, 4.0f }, { 0.625f, 6.0f }, { 0.75f, 8.0f }, { 0.825f, 12.0f }, { 0.9f, 16.0f }, { 1.0f, 16.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (interpolateTable5 (c.x, table), c.value, 2e-6f) << "x " << c.x;

    // Below 0.1 and above 0.9 every table gives its end values, so the curve stops moving.
    for (const float x : { 0.0f, 0.05f })
        EXPECT_EQ (interpolateTable5 (x, gateCKneeDo), 7.8094f);
    EXPECT_EQ (interpolateTable5 (0.95f, gateCKneeDo), 5.4931f);
}

TEST (GateC, MapClampedRunsLinearlyBetweenItsEnds)
{
    EXPECT_EQ (mapClamped (-10.0f, -20.0f, -6.0f, 0.0f, 0.0f), -3.0f);
    EXPECT_EQ (mapClamped (-30.0f, -20.0f, -6.0f, 0.0f, 0.0f), -6.0f);
    EXPECT_EQ (mapClamped (10.0f, -20.0f, -6.0f, 0.0f, 0.0f), 0.0f);
    // An empty range does not divide by zero: everything at or above lo maps to outHi.
    EXPECT_EQ (mapClamped (1.0f, 1.0f, -6.0f, 1.0f, -2.0f), -6.0f);
    EXPECT_EQ (mapClamped (1.5f, 1.0f, -6.0f, 1.0f, -2.0f), -2.0f);
    // A range narrower than 0.000001 is taken as that wide: halfway across it, halfway up.
    EXPECT_NEAR (mapClamped (0.0000005f, 0.0f, -6.0f, 0.0f, -2.0f), -4.0f, 1e-4f);
}

TEST (GateC, WorkedExampleAtHalfAmount)
{
    const float x = 0.5f;
    EXPECT_NEAR (gateCThresholdDb (x), -47.9781f, printed);
    EXPECT_NEAR (gateCOpeningLevelDb (x), -41.8908f, printed);
    EXPECT_NEAR (gateCClosingLevelDb (x), -60.1437f, printed);

    struct Knees { bool open; float kG, kE, ref, kF, kD; };
    const Knees knees[] = {
        { true, -72.1437f, -60.1437f, -47.9781f, -42.8993f, -41.0081f },
        { false, -70.9652f, -58.9652f, -46.8102f, -41.8908f, -40.3608f },
    };
    for (const auto& k : knees)
    {
        SCOPED_TRACE (k.open ? "open" : "closed");
        const auto s = gateCCurveShape (x, k.open);
        EXPECT_NEAR (s.kneeG, k.kG, printed);
        EXPECT_NEAR (s.kneeE, k.kE, printed);
        EXPECT_NEAR (s.reference, k.ref, printed);
        EXPECT_NEAR (s.kneeF, k.kF, printed);
        EXPECT_NEAR (s.kneeD, k.kD, printed);

        // The curve passes through its knee gains, and is 0 dB from kD + 1 up.
        EXPECT_EQ (gateCCurveDb (s.kneeD + 1.0f, x, k.open), 0.0f);
        EXPECT_EQ (gateCCurveDb (-10.0f, x, k.open), 0.0f);
        EXPECT_NEAR (gateCCurveDb (s.kneeD, x, k.open), -0.0873f, 1e-6f);
        EXPECT_NEAR (gateCCurveDb (s.kneeF, x, k.open), -0.9151f, 1e-6f);
        EXPECT_NEAR (gateCCurveDb (s.reference, x, k.open), -6.0206f, 1e-6f);
        EXPECT_NEAR (gateCCurveDb (s.kneeE, x, k.open), -20.0f, 1e-6f);
        EXPECT_NEAR (gateCCurveDb (s.kneeG, x, k.open), -40.0f, 1e-6f);
        // 1.6 dB per dB below the -40 dB knee, never below -120.
        EXPECT_NEAR (gateCCurveDb (s.kneeG - 10.0f, x, k.open), -56.0f, 1e-4f);
        EXPECT_EQ (gateCCurveDb (-200.0f, x, k.open), -120.0f);
    }
    EXPECT_NEAR (gateCCurveDb (-50.0f, x, true), -8.3439f, printed);
    EXPECT_NEAR (gateCCurveDb (-50.0f, x, false), -9.6892f, printed);
    EXPECT_NEAR (gateCCurveWithFloorDb (-90.0f, x, true), -91.72f, printed);
    EXPECT_NEAR (gateCCurveWithFloorDb (-90.0f, x, false), -91.72f, printed);
    // Silence (e = -120) on the closed curve's steep part.
    EXPECT_NEAR (gateCCurveDb (-120.0f, x, false), -118.4557f, printed);
}

// The knees at the other points of the offset tables, each the threshold (plus the
// closed curve's shift) plus one table value; the hysteresis opens at the closed curve's
// -0.9151 dB knee and closes at the open curve's -20 dB knee.
TEST (GateC, KneesAtTheOtherPointsOfTheOffsetTables)
{
    struct Knees { float ref, kE, kF, kD; };
    struct Case { float x; Knees open, closed; };
    const Case cases[] = {
        { 0.1f, { -71.6506f, -79.1731f, -66.0512f, -63.8412f }, { -70.5890f, -77.9734f, -64.9896f, -63.2684f } },
        { 0.25f, { -62.8319f, -76.0069f, -57.3706f, -55.2881f }, { -61.6640f, -74.8178f, -56.3409f, -54.6834f } },
        { 0.75f, { -31.7644f, -42.5700f, -27.1956f, -25.5594f }, { -30.5965f, -41.4021f, -26.2190f, -24.8590f } },
        { 0.9f, { -18.7488f, -28.0457f, -14.6900f, -13.2557f }, { -17.5916f, -26.8672f, -13.7347f, -12.5022f } },
    };
    for (const auto& c : cases)
    {
        for (const bool open : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "x " << c.x << (open ? ", open" : ", closed"));
            const Knees& k = open ? c.open : c.closed;
            const auto s = gateCCurveShape (c.x, open);
            EXPECT_NEAR (s.reference, k.ref, printed);
            EXPECT_NEAR (s.kneeE, k.kE, printed);
            EXPECT_NEAR (s.kneeF, k.kF, printed);
            EXPECT_NEAR (s.kneeD, k.kD, printed);
        }
        EXPECT_NEAR (gateCOpeningLevelDb (c.x), c.closed.kF, printed) << "x " << c.x;
        EXPECT_NEAR (gateCClosingLevelDb (c.x), c.open.kE, printed) << "x " << c.x;
    }
}

TEST (GateC, FloorBlendRunsFromMinusSeventySevenToMinusSeventyNineAndAHalf)
{
    const float x = 0.3f;   // floor -67.67 dB
    for (const bool open : { false, true })
    {
        EXPECT_EQ (gateCCurveWithFloorDb (-77.0f, x, open), gateCCurveDb (-77.0f, x, open));
        EXPECT_EQ (gateCCurveWithFloorDb (-60.0f, x, open), gateCCurveDb (-60.0f, x, open));
        // Below -79.5 dB the floor, whether the curve is above or below it.
        EXPECT_NEAR (gateCCurveWithFloorDb (-79.5f, x, open), -67.67f, 1e-4f);
        EXPECT_NEAR (gateCCurveWithFloorDb (-100.0f, x, open), -67.67f, 1e-4f);
        // Halfway the smoothstep is 0.5.
        const float v = gateCCurveDb (-78.25f, x, open);
        EXPECT_NEAR (gateCCurveWithFloorDb (-78.25f, x, open), (v + -67.67f) / 2.0f, 1e-4f);
    }
    // Near x = 0 the floor lies above the curve.
    EXPECT_NEAR (gateCCurveWithFloorDb (-120.0f, 0.0f, false), -34.5f, 1e-5f);
}

// The blend leaves out its division where the level is at or above -77 dB (the weight
// is 0 there whatever the quotient): bit for bit the plain formula on both sides of that
// point, for curve values above, at and below the floor, and for floors near 0 and at -120.
TEST (GateC, FloorBlendIsThePlainFormulaBitForBitAroundItsStart)
{
    const auto plain = [] (float v, float e, float floor) {
        const float u = std::clamp ((-77.0f - e) / 2.5f, 0.0f, 1.0f);
        const float s = (3.0f - (u + u)) * (u * u);
        return std::clamp ((floor - v) * s + v, -120.0f, 0.0f);
    };
    std::vector<float> levels { -77.0f, nextUp (-77.0f), nextDown (-77.0f), -76.0f, -78.0f, -79.5f, -80.0f, -120.0f, 0.0f, 6.0f };
    for (float e = -82.0f; e < -72.0f; e += 0.0137f)
        levels.push_back (e);
    for (const float floor : { -34.5f, -67.67f, -120.0f })
        for (const float v : { 0.0f, -0.0873f, -20.0f, -34.5f, -67.67f, -100.0f, -120.0f })
            for (const float e : levels)
                ASSERT_EQ (quorvane_test::bitsOf (gateCBlendWithFloorDb (v, e, floor)), quorvane_test::bitsOf (plain (v, e, floor)))
                    << "v " << v << ", e " << e << ", floor " << floor;
}

class GateCUpdate : public testing::Test
{
protected:
    std::unique_ptr<QuorvaneAudioProcessor> p = preparedProcessor();

    // Holds the level until the hold-over has decayed to exactly 0.
    void settle (float levelDb, float amount, int samples = 4800)
    {
        for (int i = 0; i < samples; ++i)
            applyGateCLevel (*p, levelDb, amount);
    }
};

TEST_F (GateCUpdate, OpensExactlyAtTheOpeningLevel)
{
    for (const float x : { 0.05f, 0.3f, 0.5f, 0.8f, 1.0f })
    {
        SCOPED_TRACE (x);
        const float opening = gateCOpeningLevelDb (x);
        p->prepareToPlay (rate, 512);
        applyGateCLevel (*p, nextDown (opening), x);
        EXPECT_FALSE (p->gateCOpen);
        applyGateCLevel (*p, opening, x);
        EXPECT_TRUE (p->gateCOpen);
        // Between the two levels the gate keeps the state it has.
        applyGateCLevel (*p, (opening + gateCClosingLevelDb (x)) / 2.0f, x);
        EXPECT_TRUE (p->gateCOpen);
    }
}

TEST_F (GateCUpdate, ClosesExactlyAtTheClosingLevel)
{
    for (const float x : { 0.05f, 0.3f, 0.5f, 0.8f, 1.0f })
    {
        SCOPED_TRACE (x);
        const float closing = gateCClosingLevelDb (x);
        p->prepareToPlay (rate, 512);
        settle (0.0f, x, 10);
        ASSERT_TRUE (p->gateCOpen);
        applyGateCLevel (*p, nextUp (closing), x);
        EXPECT_TRUE (p->gateCOpen);
        applyGateCLevel (*p, closing, x);
        EXPECT_FALSE (p->gateCOpen);
        applyGateCLevel (*p, (gateCOpeningLevelDb (x) + closing) / 2.0f, x);
        EXPECT_FALSE (p->gateCOpen);
    }
}

TEST_F (GateCUpdate, OpeningStepsUpToTheOpenCurve)
{
    const float x = 0.5f;
    settle (nextDown (gateCOpeningLevelDb (x)), x);
    EXPECT_NEAR (p->gateCGain1Db, -0.9151f, 1e-4f);
    applyGateCLevel (*p, gateCOpeningLevelDb (x), x);
    EXPECT_NEAR (p->gateCGain1Db, -0.4737f, printed);
    EXPECT_EQ (p->gateCHold1Db, 0.0f);
}

TEST_F (GateCUpdate, ClosingHoldsOverFromTheOpenCurveAndRelaxes)
{
    const float x = 0.5f;
    settle (-30.0f, x);
    const float closing = gateCClosingLevelDb (x);   // where the open curve gives -20 dB
    applyGateCLevel (*p, closing, x);
    ASSERT_FALSE (p->gateCOpen);
    EXPECT_NEAR (p->gateCGain1Db, -20.0f, 1e-4f);
    EXPECT_NEAR (p->gateCGain2Db, -20.0f, 1e-4f);

    const float closedValue = gateCCurveDb (closing, x, false);
    ASSERT_LT (closedValue, -21.0f);
    // The offset the close left, already once decayed; it then decays by
    // exp (-1 / (0.4 ms * 48 kHz)) per sample and is dropped to 0 once under 0.00001 dB.
    const double heldOver = std::abs (p->gateCHold1Db);
    ASSERT_GT (heldOver, 1.0);
    const double perSample = std::exp (-1.0 / (0.0004 * rate));
    const double untilDropped = std::ceil (std::log (0.00001 / heldOver) / std::log (perSample));
    // Each further sample moves toward the closed curve, never past it.
    float previous = p->gateCGain1Db;
    int samples = 0;
    while (p->gateCHold1Db != 0.0f && samples < 4800)
    {
        applyGateCLevel (*p, closing, x);
        ++samples;
        EXPECT_LE (p->gateCGain1Db, previous);
        EXPECT_GE (p->gateCGain1Db, closedValue);
        previous = p->gateCGain1Db;
    }
    // Within a sample of the count the decay and the floor give (single-precision
    // rounding of the decay may move the crossing by one).
    EXPECT_NEAR (samples, untilDropped, 1.0);
    applyGateCLevel (*p, closing, x);
    EXPECT_EQ (p->gateCGain1Db, closedValue);
    EXPECT_EQ (p->gateCHold2Db, 0.0f);
}

TEST_F (GateCUpdate, OffGivesZeroDecibelsAndTracksTheLevel)
{
    settle (-30.0f, 0.5f, 100);
    applyGateCLevel (*p, -65.0f, 0.5f);   // closing: hold-over offsets appear
    ASSERT_NE (p->gateCHold1Db, 0.0f);

    for (const float amount : { 0.0f, 0.0001f })
    {
        for (const float level : { -120.0f, -77.63f, nextUp (-77.63f), -40.0f, 10.0f })
        {
            applyGateCLevel (*p, level, amount);
            EXPECT_EQ (p->gateCGain1Db, 0.0f);
            EXPECT_EQ (p->gateCGain2Db, 0.0f);
            EXPECT_EQ (p->gateCHold1Db, 0.0f);
            EXPECT_EQ (p->gateCHold2Db, 0.0f);
            EXPECT_EQ (p->gateCOpen, level > -77.63f) << level;
        }
    }
}

TEST_F (GateCUpdate, LevelDetectorReadsSineAndSilence)
{
    // A full-scale sine: the squared peak averages to 0.5 (-3.01 dB); the attack being
    // slower than the release keeps the detector a little under that.
    const float x = 0.5f;
    for (int i = 0; i < 48000; ++i)
        updateGateC (*p, std::abs ((float) std::sin (2.0 * M_PI * 1000.0 * i / rate)), x);
    EXPECT_NEAR (10.0f * std::log10 (p->gateCLevelPower), -3.25f, 0.1f);
    EXPECT_TRUE (p->gateCOpen);
    EXPECT_EQ (p->gateCGain1Db, 0.0f);

    // Silence: the power falls to 1e-14 or below, the gate closes and the level reads
    // -120 dB: the first gain sits on the closed curve's steep part and the second on
    // the floor, so together they give the floor.
    const double startPower = p->gateCLevelPower;
    int toSilent = -1;
    for (int i = 0; i < 48000 && toSilent < 0; ++i)
    {
        updateGateC (*p, 0.0f, x);
        if (p->gateCLevelPower <= 1e-14f)
            toSilent = i;
    }
    ASSERT_GT (toSilent, 0);
    // A 13.5 ms release all the way down: about 430 ms.
    EXPECT_NEAR (toSilent / rate, std::log (startPower / 1e-14) * 0.0135, 0.001);
    for (int i = 0; i < 480; ++i)
        updateGateC (*p, 0.0f, x);
    EXPECT_FALSE (p->gateCOpen);
    EXPECT_NEAR (p->gateCGain1Db, -118.4557f, printed);
    EXPECT_NEAR (p->gateCGain2Db, -91.72f, printed);
    const float factor = dbToGain (p->gateCGain1Db) * dbToGain (p->gateCGain2Db - p->gateCGain1Db);
    EXPECT_NEAR (20.0f * std::log10 (factor), -91.72f, 1e-3f);
}

// The detector reads silence (-120 dB) once its power is 1e-14 or below; just above that
// the power reads as the level it is, about -133.7 dB at 2e-14, which the closed curve at
// x = 0.5 (-40 dB at -70.9652, 1.6 dB per dB below) takes to its -120 dB floor. So a
// decaying input is muted outright for the last stretch before silence and then comes
// back to the floor blend: -118.4557 dB from the first gain, -91.72 dB from both.
TEST_F (GateCUpdate, DetectorReadsSilenceFromItsSilentPowerDown)
{
    struct Case { float power; float gain1Db; float passesDb; };   // passesDb -1000: nothing passes
    const Case cases[] = {
        { 4e-13f, -119.5318f, -91.72f },   // -120.6726 dB, still on the curve
        { 1e-13f, -120.0f, -1000.0f },     // -126.6932 dB
        { 2e-14f, -120.0f, -1000.0f },     // -133.6829 dB
        { 1.2e-14f, -120.0f, -1000.0f },   // -135.9014 dB
        { 0.8e-14f, -118.4557f, -91.72f },
        { 1e-16f, -118.4557f, -91.72f },
        { 0.0f, -118.4557f, -91.72f },
    };
    const float x = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "detector power " << c.power);
        p->prepareToPlay (rate, 512);
        // A steady peak whose square is the power keeps the detector there.
        p->gateCLevelPower = c.power;
        updateGateC (*p, std::sqrt (c.power), x);
        ASSERT_NEAR (p->gateCLevelPower, c.power, c.power * 1e-5f);
        ASSERT_FALSE (p->gateCOpen);

        EXPECT_NEAR (p->gateCGain1Db, c.gain1Db, printed);
        EXPECT_NEAR (p->gateCGain2Db, -91.72f, printed);
        const float factor = dbToGain (p->gateCGain1Db) * dbToGain (p->gateCGain2Db - p->gateCGain1Db);
        if (c.passesDb < -999.0f)
            EXPECT_EQ (factor, 0.0f);
        else
            EXPECT_NEAR (20.0f * std::log10 (factor), c.passesDb, 1e-3f);
    }
}

TEST_F (GateCUpdate, SilencePassesNothingFromThreeQuartersUp)
{
    for (const float x : { 0.75f, 0.9f, 1.0f })
    {
        SCOPED_TRACE (x);
        p->prepareToPlay (rate, 512);
        for (int i = 0; i < 4800; ++i)
            updateGateC (*p, 0.5f, x);
        ASSERT_TRUE (p->gateCOpen);
        for (int i = 0; i < 48000; ++i)
            updateGateC (*p, 0.0f, x);
        EXPECT_EQ (p->gateCGain1Db, -120.0f);
        EXPECT_EQ (p->gateCGain2Db, -120.0f);
        EXPECT_EQ (dbToGain (p->gateCGain1Db), 0.0f);
    }
}

TEST_F (GateCUpdate, ReleaseShortensAboveHalfAmount)
{
    // Time for the detector to fall 40 dB once the input stops: 13.5 ms per 4.34 dB up
    // to x = 0.5, then down to 9.8 ms at x = 1.
    struct Case { float x; double tau; };
    const Case cases[] = { { 0.2f, 0.0135 }, { 0.5f, 0.0135 }, { 0.75f, 0.0135 - 0.0037 * 0.25 }, { 1.0f, 0.0098 } };
    for (const auto& c : cases)
    {
        p->prepareToPlay (rate, 512);
        p->gateCLevelPower = 1.0f;
        int samples = 0;
        while (p->gateCLevelPower > 1e-4f)
        {
            updateGateC (*p, 0.0f, c.x);
            ++samples;
        }
        EXPECT_NEAR (samples, std::log (1e4) * c.tau * rate, 2.0) << "x " << c.x;
    }
}

TEST_F (GateCUpdate, BadPeaksLeaveTheDetectorFinite)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f })
    {
        p->prepareToPlay (rate, 512);
        updateGateC (*p, bad, 0.5f);
        for (int i = 0; i < 3 * 48000; ++i)
            updateGateC (*p, 0.01f, 0.5f);
        EXPECT_TRUE (std::isfinite (p->gateCLevelPower));
        EXPECT_NEAR (10.0f * std::log10 (p->gateCLevelPower), -40.0f, 0.01f);
    }
}
