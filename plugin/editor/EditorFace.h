#pragma once

#include <juce_graphics/juce_graphics.h>

// Read-outs of the editor face, as free functions so they can be checked without pixels.

// 20 log10 (max (gain, levelFloorGain)) in single precision: -120 dB at the floor.
float gainToDb (float gain) noexcept;

// Number of lit segments (0 to 22) of a level meter spanning -60 dB to 0 dB.
int litMeterSegments (float level) noexcept;

// GATE A, B and C value texts: "OFF" up to 0.0001, else the gate's threshold with one
// decimal and " dB".
juce::String formatGateAValue (float value);
juce::String formatGateBValue (float value);
juce::String formatGateCValue (float value);

// NOISE SUPPRESSOR value text: the nearest whole percent ("35%").
juce::String formatNoiseSuppressorValue (double value);

// Tail-length read-out: the nearest whole millisecond ("85 ms").
juce::String formatTailLength (double milliseconds);

// The value box under a control column's knob.
void drawValueBox (juce::Graphics&, juce::Rectangle<float> box, const juce::String& text, bool lightSkin);
