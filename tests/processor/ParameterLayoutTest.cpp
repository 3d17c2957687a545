#include "QuorvaneAudioProcessor.h"

#include <gtest/gtest.h>

TEST (ParameterLayout, Smoke)
{
    QuorvaneAudioProcessor p;
    EXPECT_EQ (p.getParameters().size(), 7);
}
