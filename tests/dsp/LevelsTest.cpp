#include "Levels.h"

#include <gtest/gtest.h>

#include <cmath>

// dB to gain against 10^(dB / 20) in double precision. The single-precision scale and
// exponential stay within about a part in a million even near the floor, where a scale
// off by a few parts in a million would be off by nearly a part in ten thousand.
TEST (Levels, DbToGainIsTenToTheTwentiethOfTheLevel)
{
    for (const float db : { 0.0f, -0.25f, -6.0f, -20.0f, -40.0f, -60.0f, -100.0f, -119.9f, 6.0f })
    {
        const double expected = std::pow (10.0, (double) db / 20.0);
        EXPECT_NEAR (dbToGain (db), expected, expected * 1.5e-6) << db << " dB";
    }
    // At and below the floor there is no gain at all.
    EXPECT_EQ (dbToGain (-120.0f), 0.0f);
    EXPECT_EQ (dbToGain (-300.0f), 0.0f);
    EXPECT_GT (dbToGain (std::nextafter (-120.0f, 0.0f)), 0.0f);
}
