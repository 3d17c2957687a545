// The built bundle hosted through the raw VST3 interfaces, as a DAW's audio engine calls
// it: after the first blocks, the thread that calls IAudioProcessor::process allocates
// nothing, in the framework's VST3 wrapper (its buffer mapping, its parameter and bypass
// handling) as much as in the plug-in. The in-process real-time tests call processBlock
// directly and never see the wrapper.
//
// The global allocation functions are replaced in this program (tests/realtime's
// interceptor), and the bundle's calls reach them: natively the module shares the
// program's C and C++ runtime. The wrapper's callback lock, which the framework takes
// around every block, is counted and shown, not held against it.

#include "PluginInstance.h"
#include "HostAudio.h"
#include "HostedSetting.h"
#include "HostObjects.h"
#include "PluginModule.h"
#include "ProfileState.h"
#include "RealtimeInterceptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef QUORVANE_VST3_BUNDLE
 #error "QUORVANE_VST3_BUNDLE must name the built bundle"
#endif

using namespace Steinberg;
using host::Ref;

namespace
{
    using hosted::blockSize;
    using hosted::channels;
    using hosted::noiseAmplitude;
    using hosted::sampleRate;

    // Blocks before counting: parameter changes arrive and the stages settle.
    constexpr int settleBlocks = 40;
    constexpr int countedBlocks = 200;

    struct Setting
    {
        const char* name;
        bool gatesAndTail;
        bool suppressor;  // a noise profile restored, suppressor amount 1
        bool hostBypass;
        bool inPlace;     // the host's output buffers are its input buffers
    };

    const Setting settings[] = {
        { "defaults", false, false, false, false },
        { "everything on", true, true, false, false },
        { "everything on, in place", true, true, false, true },
        { "host bypass", false, false, true, false },
        { "host bypass, in place", false, false, true, true },
    };

    bool require (bool ok, const std::string& step)
    {
        if (! ok)
            throw std::runtime_error ("set-up step failed: " + step);
        return true;
    }

    Vst::ParamID idOf (const Vst::ParameterInfo* info, const char* what)
    {
        require (info != nullptr, std::string ("find the parameter ") + what);
        return info->id;
    }

    void restoreProfileState (host::PluginInstance& objects)
    {
        const auto saved = host::savedComponentState (objects);
        require (! saved.empty(), "save the component state");
        // The level of the noise the blocks carry, flat over the bins, as in a project
        // saved after learning it.
        const std::vector<float> profile ((size_t) hosted::noiseProfileBins, 1.0f);
        const auto state = hosted::stateWithNoiseProfile (saved, profile);
        require (! state.empty(), "put a noise profile in the saved state");
        require (host::restoreComponentState (objects, state), "restore the state");
    }
}

TEST (HostedProcess, AllocatesNothingOnTheAudioThreadAfterTheFirstBlocks)
{
    hosted::PluginModule module (QUORVANE_VST3_BUNDLE);
    TUID componentCid {};
    require (host::findComponentClass (*module.factory(), componentCid), "find the audio effect class");
    Ref<host::HostApplication> hostApp (new host::HostApplication ("Quorvane Hosted Realtime Test"));

    std::vector<float> noise[channels];
    host::fillNoise (noise, (size_t) (settleBlocks + countedBlocks) * blockSize, noiseAmplitude, 0x5eedu);

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.name);
        host::PluginInstance objects;
        host::createInstance (*module.factory(), componentCid, *hostApp.get(), objects, require);
        if (setting.suppressor)
            restoreProfileState (objects);
        host::activate (objects, sampleRate, blockSize, require);

        Ref<host::ParameterChanges> changes (new host::ParameterChanges());
        Ref<host::ParameterChanges> noChanges (new host::ParameterChanges());
        const auto set = [&] (Vst::ParamID id, double normalised)
        {
            objects.controller->setParamNormalized (id, normalised);
            changes->add (id, 0, normalised);
        };
        if (setting.gatesAndTail)
        {
            for (const char* title : { "Gate A", "Gate B", "Gate C", "Tail Length" })
                set (idOf (host::parameterTitled (objects, title), title), 0.5);
            set (idOf (host::parameterTitled (objects, "Tail"), "Tail"), 1.0);
        }
        if (setting.suppressor)
            set (idOf (host::parameterTitled (objects, "Noise Suppressor"), "Noise Suppressor"), 1.0);
        if (setting.hostBypass)
            set (idOf (host::hostBypassParameter (objects), "host bypass"), 1.0);

        std::vector<float> buffers[channels], outputs[channels];
        for (int ch = 0; ch < channels; ++ch)
        {
            buffers[ch].assign ((size_t) blockSize, 0.0f);
            outputs[ch].assign ((size_t) blockSize, 0.0f);
        }
        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying;
        context.sampleRate = sampleRate;

        realtime_check::Counts counted;
        for (int b = 0; b < settleBlocks + countedBlocks; ++b)
        {
            float* in[channels];
            float* out[channels];
            for (int ch = 0; ch < channels; ++ch)
            {
                std::memcpy (buffers[ch].data(), noise[ch].data() + (size_t) b * blockSize, sizeof (float) * blockSize);
                in[ch] = buffers[ch].data();
                out[ch] = setting.inPlace ? buffers[ch].data() : outputs[ch].data();
            }
            host::ProcessCall call (in, out, channels, blockSize, b == 0 ? changes.get() : noChanges.get(), &context);
            context.projectTimeSamples = (int64) b * blockSize;

            if (b < settleBlocks)
            {
                ASSERT_EQ (objects.processor->process (call.data), kResultOk);
                continue;
            }
            tresult result = kResultFalse;
            {
                realtime_check::ScopedArm arm;
                result = objects.processor->process (call.data);
                const auto c = arm.counts();
                counted.allocations += c.allocations;
                counted.deallocations += c.deallocations;
                counted.locks += c.locks;
                if (c.allocations > 0 && counted.firstAllocationSize == 0)
                    counted.firstAllocationSize = c.firstAllocationSize;
            }
            ASSERT_EQ (result, kResultOk);
        }
        EXPECT_EQ (counted.allocations, 0) << "on the audio thread, the first of " << counted.firstAllocationSize << " bytes";
        EXPECT_EQ (counted.deallocations, 0);
        std::printf ("[ figures  ] %s: %ld allocations, %ld frees, %ld lock entries in %d blocks%s\n", setting.name,
                     counted.allocations, counted.deallocations, counted.locks, countedBlocks,
                     realtime_check::interceptsCFunctions() ? "" : " (operator new and delete only)");
        host::shutDown (objects);
    }
}
