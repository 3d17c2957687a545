#pragma once

// The setting both the timing host and the hosted real-time test run the bundle in,
// as a DAW's session would: stereo at 48 kHz in 512-frame blocks of noise.
namespace hosted
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;

// Uniform noise in [-amplitude, amplitude): about -25 dBFS RMS, above the default
// Gate B threshold, so the default chain has an open gate to run.
constexpr float noiseAmplitude = 0.1f;
} // namespace hosted
