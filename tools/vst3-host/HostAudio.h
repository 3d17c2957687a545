#pragma once

// What a raw host feeds the plug-in's audio side: deterministic test noise, and one
// process call's description over caller-owned channel buffers (32-bit samples, one
// input and one output bus), as a DAW's audio engine hands it over.

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host
{
// Deterministic white noise, uniform in [-amplitude, amplitude)
class Noise
{
public:
    explicit Noise (uint32_t seed) : state (seed) {}

    float next (float amplitude)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float unit = (float) (state >> 8) / 8388608.0f; // 0 .. 2
        return (unit - 1.0f) * amplitude;
    }

private:
    uint32_t state;
};

// Two channels of `length` samples of noise, one after the other from one seed.
inline void fillNoise (std::vector<float> (&signal)[2], size_t length, float amplitude, uint32_t seed)
{
    Noise noise (seed);
    for (auto& channel : signal)
    {
        channel.resize (length);
        for (auto& sample : channel)
            sample = noise.next (amplitude);
    }
}

// Holds the buses that `data` points to, so it must stay where it was made.
struct ProcessCall
{
    ProcessCall (float** in, float** out, int channels, int numSamples,
                 Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::ProcessContext* context)
    {
        inBus.numChannels = channels;
        inBus.silenceFlags = 0;
        inBus.channelBuffers32 = in;
        outBus.numChannels = channels;
        outBus.silenceFlags = 0;
        outBus.channelBuffers32 = out;

        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
        data.processContext = context;
    }

    ProcessCall (const ProcessCall&) = delete;
    ProcessCall& operator= (const ProcessCall&) = delete;

    Steinberg::Vst::AudioBusBuffers inBus;
    Steinberg::Vst::AudioBusBuffers outBus;
    Steinberg::Vst::ProcessData data;
};
} // namespace host
