#pragma once

// The gates one sample at a time, built from what the processor itself runs: a run of
// one sample, or Gate C's per-sample step after its detector with the processor's own
// block coefficients. Tests use these to set a level or a peak and look at the state.

#include "QuorvaneAudioProcessor.h"

namespace quorvane_test
{
    // Gate C over one sample of peak input; the gains land in the processor's state.
    inline void updateGateC (QuorvaneAudioProcessor& p, float peak, float amount)
    {
        float gain1Db = 0.0f, gain2Db = 0.0f;
        p.updateGateCRun (&peak, 1, amount, &gain1Db, &gain2Db);
    }

    // Gate C's steps after its level detector, for a level given in dB: the detector's
    // power is left as it is.
    inline void applyGateCLevel (QuorvaneAudioProcessor& p, float levelDb, float amount)
    {
        const auto coefficients = gateCBlockCoefficients (amount, p.currentSampleRate);
        GateCState s { p.gateCLevelPower, p.gateCGain1Db, p.gateCGain2Db, p.gateCOpen, p.gateCHold1Db, p.gateCHold2Db };
        gateCFollowLevel (s, levelDb, amount, coefficients);
        p.gateCGain1Db = s.gain1Db;
        p.gateCGain2Db = s.gain2Db;
        p.gateCOpen = s.open;
        p.gateCHold1Db = s.hold1Db;
        p.gateCHold2Db = s.hold2Db;
    }

    // Gate C's static curve at a level, for an amount, open or closed; and with the floor
    // blend applied as the second gain has it.
    inline float gateCCurveDb (float levelDb, float amount, bool open)
    {
        return ::gateCCurveDb (levelDb, gateCCurveShape (amount, open));
    }

    inline float gateCCurveWithFloorDb (float levelDb, float amount, bool open)
    {
        return gateCBlendWithFloorDb (gateCCurveDb (levelDb, amount, open), levelDb, gateCFloorDb (amount));
    }

    // Gate B over one sample: its gain in dB.
    inline float updateGateB (QuorvaneAudioProcessor& p, float rms, float peak, float amount)
    {
        float gainDb = 0.0f;
        p.updateGateBRun (&rms, &peak, 1, amount, &gainDb);
        return gainDb;
    }
}
