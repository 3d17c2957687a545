/*
 * Checks what a host sees of the loaded plug-in: its description, its parameters and their text,
 * the bus layouts it accepts, and that processing with every amount off or with either bypass
 * returns the input bit for bit. One HostedPlugin serves every test of the suite, so parameter
 * values and layouts set by one test carry into the next. Tests that process audio therefore
 * prepare again and switch amounts off first, and the layout test ends by restoring stereo.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace quorvane_host;

namespace
{
    class HostIdentityTest : public ::testing::Test
    {
    protected:
        // One instance for the suite, loaded by the first test; a load failure fails
        // every test rather than skipping it.
        void SetUp() override
        {
            // The pointer is static, so it persists across tests and only the first SetUp loads.
            // If loading fails, it stays null, every later SetUp tries again, and FAIL skips each
            // test body.
            if (plugin != nullptr)
                return;
            try
            {
                plugin = std::make_unique<HostedPlugin>();
            }
            catch (const std::exception& e)
            {
                FAIL() << e.what();
            }
        }

        static void TearDownTestSuite() { plugin.reset(); }

        static std::unique_ptr<HostedPlugin> plugin;
    };

    std::unique_ptr<HostedPlugin> HostIdentityTest::plugin;

    // Seeded uniform noise in alternating 1500-sample stretches, loud at 0.9 and quiet at 1e-4.
    // Samples 0 to 1499 are loud, 1500 to 2999 quiet, and 3000 starts loud again. The quiet
    // stretches are where the gates act in the bypass test.
    void fillNoise (juce::AudioBuffer<float>& b, std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, dist (rng) * (i % 3000 < 1500 ? 0.9f : 1.0e-4f));
    }

    // memcmp compares bit patterns, so even 0.0 against -0.0 counts as different. Both buffers
    // must have the same channel and sample counts.
    bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

TEST_F (HostIdentityTest, DescriptionNamesTheProductVendorVersionAndCategory)
{
    const auto& d = plugin->description();
    EXPECT_EQ (d.name, juce::String ("Quorvane"));
    EXPECT_EQ (d.descriptiveName, juce::String ("Quorvane"));
    EXPECT_EQ (d.manufacturerName, juce::String ("Talvix"));
    EXPECT_EQ (d.version, juce::String ("1.1.1"));
    EXPECT_EQ (d.category, juce::String ("Fx"));
    EXPECT_EQ (d.pluginFormatName, juce::String ("VST3"));
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (plugin->classesInBundle(), 1);

    auto& instance = plugin->instance();
    EXPECT_EQ (instance.getName(), juce::String ("Quorvane"));
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getLatencySamples(), 0);
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (instance.hasEditor());
}

TEST_F (HostIdentityTest, EightHostParametersTheSevenInLayoutOrderThenTheWrapperBypass)
{
    const auto& params = plugin->parameters();
    ASSERT_EQ (params.size(), 8);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (params[i]->getName (100), juce::String (parameterNames[i])) << "parameter " << i;

    // The VST3 numbers come from the ID strings, not from the positions: automation
    // and projects survive a reordering, and break on a renamed ID.
    for (int i = 0; i < 7; ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String (vst3ParameterNumber (parameterIds[i]))) << parameterIds[i];
        EXPECT_EQ (plugin->parameterById (parameterIds[i]), params[i]);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // The wrapper's own host-bypass parameter comes last and is the host's bypass.
    EXPECT_EQ (plugin->instance().getBypassParameter(), params[7]);
    // Two parameters are named "Bypass"; the second argument picks the plug-in's own at index 6 or
    // the wrapper's at index 7.
    EXPECT_EQ (plugin->parameterByName ("Bypass", 0), params[6]);
    EXPECT_EQ (plugin->parameterByName ("Bypass", 1), params[7]);

    EXPECT_EQ (params[5]->getLabel(), juce::String ("ms"));
    EXPECT_EQ (params[5]->getText (params[5]->getDefaultValue(), 100), juce::String ("85"));
    EXPECT_EQ (params[0]->getText (params[0]->getDefaultValue(), 100), juce::String ("0.350"));
    EXPECT_EQ (params[4]->getNumSteps(), 2);
    EXPECT_EQ (params[6]->getNumSteps(), 2);
}

TEST_F (HostIdentityTest, HostSetsTailLengthThroughTheSkewAndTheStep)
{
    // Halfway in normalised terms lands on 150 ms because of the skew, not at the middle of the
    // range. 85.4 snaps to the step, showing 85.
    plugin->setNormalised ("tailLength", 0.5f);
    EXPECT_EQ (plugin->getText ("tailLength"), juce::String ("150"));
    plugin->setRaw ("tailLength", 85.4f);
    EXPECT_EQ (plugin->getText ("tailLength"), juce::String ("85"));
    plugin->setRaw ("gate", 0.3504f);
    EXPECT_EQ (plugin->getText ("gate"), juce::String ("0.350"));
}

TEST_F (HostIdentityTest, AcceptsMatchingMonoOrStereoOnly)
{
    struct Case { juce::AudioChannelSet in, out; bool accepted; const char* name; };
    const Case cases[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true, "mono/mono" },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true, "stereo/stereo" },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false, "mono/stereo" },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false, "stereo/mono" },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false, "5.1/5.1" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (plugin->setLayout (c.in, c.out), c.accepted) << c.name;
        if (c.accepted)
        {
            EXPECT_EQ (plugin->instance().getTotalNumInputChannels(), c.in.size()) << c.name;
            EXPECT_EQ (plugin->instance().getTotalNumOutputChannels(), c.out.size()) << c.name;
        }
    }
    // Restores stereo, since the next test shares this instance.
    EXPECT_TRUE (plugin->setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
}

TEST_F (HostIdentityTest, EveryAmountAtZeroPassesAudioBitForBit)
{
    for (int channels : { 2, 1 })
    {
        plugin->prepare (48000.0, 512, channels);
        plugin->setAllAmountsOff();

        // Over a second of audio, with a length that is not a multiple of the 512-sample block, so
        // a partial block is included. Stereo runs first, then mono, each prepared for its own
        // channel count.
        juce::AudioBuffer<float> in (channels, 48000 + 123);
        fillNoise (in, 17u);
        auto out = in;
        plugin->process (out);
        EXPECT_TRUE (bitIdentical (in, out)) << channels << " channel(s)";
    }
}

TEST_F (HostIdentityTest, HostBypassAndOwnBypassPassAudioUnchanged)
{
    plugin->prepare (44100.0, 256);
    plugin->setAllAmountsOff();
    plugin->setRaw ("gate", 1.0f);
    plugin->setRaw ("tight", 1.0f);
    plugin->setRaw ("decimator", 1.0f);
    plugin->setRaw ("tail", 1.0f);

    juce::AudioBuffer<float> in (2, 20000);
    fillNoise (in, 3u);

    auto hostBypassed = in;
    // The second argument asks for host bypass.
    plugin->process (hostBypassed, true);
    EXPECT_TRUE (bitIdentical (in, hostBypassed));

    plugin->setNormalised ("bypass", 1.0f);
    auto ownBypassed = in;
    plugin->process (ownBypassed);
    EXPECT_TRUE (bitIdentical (in, ownBypassed));

    // With the gates working and no bypass, the quiet stretches are changed.
    plugin->setNormalised ("bypass", 0.0f);
    auto processed = in;
    plugin->process (processed);
    // Proves the gates are really active with these settings, so the two bypass checks above are
    // meaningful.
    EXPECT_FALSE (bitIdentical (in, processed));
}
