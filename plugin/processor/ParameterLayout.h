#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The parameter IDs are what hosts store with automation lanes and projects, and what
// the saved state keys its values by: every other file uses these constants.
// The IDs do not follow the gates' names: "decimator" is Gate A, "gate" is Gate B,
// "tight" is Gate C.
namespace ParameterIds
{
    inline constexpr const char* gate       = "gate";
    inline constexpr const char* hiss       = "hiss";
    inline constexpr const char* tight      = "tight";
    inline constexpr const char* decimator  = "decimator";
    inline constexpr const char* tail       = "tail";
    inline constexpr const char* tailLength = "tailLength";
    inline constexpr const char* bypass     = "bypass";

    inline constexpr int versionHint = 1;
}

// An amount (Gate A, Gate B, Gate C, the noise suppressor) at or below this is off: the
// stage leaves the audio as it is, and the editor shows the knob as off.
inline constexpr float amountOffAtOrBelow = 0.0001f;

// The Tail Length knob (ms): its range is 0 up to the longest, it starts at the default,
// and the centre of its travel sits at the given length.
inline constexpr float tailLengthLongestMs = 1000.0f;
inline constexpr float tailLengthDefaultMs = 85.0f;
inline constexpr float tailLengthAtCentreMs = 150.0f;
