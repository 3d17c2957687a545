/*
 * Checks the processor's fixed identity, its bus setup, its defaults before prepare, and that two
 * instances stay independent. A parameterised suite drives isBusesLayoutSupported,
 * checkBusesLayoutSupported and setBusesLayout with fourteen layouts. Only matching mono or stereo
 * pairs are accepted, and a refused layout must leave the stereo default in place. The last test
 * processes one block and then checks that releaseResources and reset leave the measured peak,
 * tail gain and sample rate as they were.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvane_test;

TEST (ProcessorIdentity, NameProgramsMidiAndTail)
{
    QuorvaneAudioProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Quorvane"));
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    EXPECT_EQ (p.getNumPrograms(), 1);
    // Out-of-range indices are included to show that with a single program every call is clamped
    // or ignored: the current program stays 0 and no name is ever stored.
    for (int index : { -1, 0, 1, 7 })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.getProgramName (index).isEmpty());
        p.changeProgramName (index, "renamed");
        EXPECT_TRUE (p.getProgramName (index).isEmpty());
    }

    // The tail parameters shape the gate's release; they never lengthen the host's tail.
    for (float tailOn : { 0.0f, 1.0f })
        for (float ms : { 0.0f, 85.0f, 1000.0f })
        {
            // All six combinations of tail switch and length must report a tail of zero seconds.
            setRaw (p, ParameterIds::tail, tailOn);
            setRaw (p, ParameterIds::tailLength, ms);
            EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
        }
}

TEST (ProcessorIdentity, BusesAreStereoInputAndOutput)
{
    QuorvaneAudioProcessor p;
    // ASSERT rather than EXPECT, so the getBus(…, 0) calls below never run on a bus that does not
    // exist.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
    // Neither side can add or remove a bus, so the layout stays one input and one output.
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));
}

TEST (ProcessorIdentity, FreshInstanceStartsUnpreparedAndQuiet)
{
    QuorvaneAudioProcessor p;
    // Before prepare the sample rate reads 48000, the meters read zero, the gates are closed and
    // the tail and gate-A gains are unity.
    EXPECT_EQ (p.currentSampleRate, 48000.0);
    EXPECT_EQ (p.inputPeak.load(), 0.0f);
    EXPECT_EQ (p.outputPeak.load(), 0.0f);
    EXPECT_FALSE (p.gateAActive.load());
    EXPECT_FALSE (p.gateBActive.load());
    EXPECT_FALSE (p.gateCActive.load());
    EXPECT_EQ (p.tailGain, 1.0f);
    EXPECT_EQ (p.gateAGain, 1.0f);

    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ (p.hissLearn.freq[band], 0.0f);
        EXPECT_EQ (p.hissLearn.q[band], 0.0f);
        EXPECT_EQ (p.hissLearn.depth[band], 0.0f);
        EXPECT_EQ (p.hissLearn.peak[band], 0.0f);
    }
    // -90 dB with a count of zero is the empty hiss record that makeConfiguredProcessor's values
    // must differ from.
    EXPECT_EQ (p.hissLearn.noiseDb, -90.0f);
    EXPECT_EQ (p.hissLearn.count, 0);
}

TEST (ProcessorIdentity, InstancesShareNothing)
{
    QuorvaneAudioProcessor a, b;
    prepare (a, 44100.0, 256);
    setRaw (a, ParameterIds::gate, 0.9f);
    // b still has the unprepared rate and the gate default of 0.35, so preparing a and setting its
    // gate changed nothing outside a.
    EXPECT_EQ (b.currentSampleRate, 48000.0);
    EXPECT_FLOAT_EQ (getRaw (b, ParameterIds::gate), 0.35f);
}

namespace
{
    // hasInputBus and hasOutputBus false means the bus is left out of the layout entirely, unlike
    // a bus present with a disabled channel set.
    struct LayoutCase
    {
        const char* name;
        juce::AudioChannelSet in, out;
        bool hasInputBus, hasOutputBus;
        bool accepted;
    };

    // Makes gtest print a failing case by its name rather than by its raw bytes.
    void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

    class BusLayoutTest : public ::testing::TestWithParam<LayoutCase> {};
}

TEST_P (BusLayoutTest, OnlyMatchingMonoOrStereoIsAccepted)
{
    const auto& c = GetParam();
    QuorvaneAudioProcessor p;

    juce::AudioProcessor::BusesLayout layout;
    if (c.hasInputBus)
        layout.inputBuses.add (c.in);
    if (c.hasOutputBus)
        layout.outputBuses.add (c.out);

    EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
    // The direct check and the framework's checked path must give the same answer for every case.
    EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted);

    // Through the framework: a refused layout leaves the current one in place.
    if (c.hasInputBus && c.hasOutputBus)
    {
        EXPECT_EQ (p.setBusesLayout (layout), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (p.getTotalNumInputChannels(), c.in.size());
            EXPECT_EQ (p.getTotalNumOutputChannels(), c.out.size());
        }
        else
        {
            // A refused layout must leave the stereo default of two channels on each side.
            EXPECT_EQ (p.getTotalNumInputChannels(), 2);
            EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
        }
    }
}

// Only mono_mono and stereo_stereo are accepted; the lambda turns each case's name into its test
// name.
INSTANTIATE_TEST_SUITE_P (
    Layouts, BusLayoutTest,
    ::testing::Values (
        LayoutCase { "mono_mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true, true, true },
        LayoutCase { "stereo_stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true, true, true },
        LayoutCase { "mono_stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true, true, false },
        LayoutCase { "stereo_mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true, true, false },
        LayoutCase { "disabled_disabled", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), true, true, false },
        LayoutCase { "disabled_stereo", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), true, true, false },
        LayoutCase { "stereo_disabled", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), true, true, false },
        LayoutCase { "lcr_lcr", juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), true, true, false },
        LayoutCase { "quad_quad", juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::quadraphonic(), true, true, false },
        LayoutCase { "surround51", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), true, true, false },
        LayoutCase { "discrete2", juce::AudioChannelSet::discreteChannels (2), juce::AudioChannelSet::discreteChannels (2), true, true, false },
        LayoutCase { "discrete1", juce::AudioChannelSet::discreteChannels (1), juce::AudioChannelSet::discreteChannels (1), true, true, false },
        LayoutCase { "no_input_bus", {}, juce::AudioChannelSet::stereo(), false, true, false },
        LayoutCase { "no_buses", {}, {}, false, false, false }),
    [] (const ::testing::TestParamInfo<LayoutCase>& info) { return std::string (info.param.name); });

TEST (ProcessorLifecycle, ReleaseAndFrameworkResetKeepTheChainState)
{
    QuorvaneAudioProcessor p;
    prepare (p, 48000.0, 64);
    // One 64-sample block of a 440 Hz sine at amplitude 0.5 is processed, so the peak and tail
    // gain compared after release and reset come from real processing.
    juce::AudioBuffer<float> b (2, 64);
    fillSine (b, 0.5f, 440.0f, 48000.0);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);

    const float peak = p.inputPeak.load();
    const float tail = p.tailGain;
    p.releaseResources();
    p.reset();
    EXPECT_EQ (p.inputPeak.load(), peak);
    EXPECT_EQ (p.tailGain, tail);
    EXPECT_EQ (p.currentSampleRate, 48000.0);
}
