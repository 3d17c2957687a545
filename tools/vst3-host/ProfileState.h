#pragma once

// A component state that carries a noise profile, made from the state the plug-in
// itself saved: the same bytes with the profile and its ready flag replaced, as a
// project saved after learning that profile would hold them.

#include <string>
#include <vector>

namespace hosted
{
// Bins of the plug-in's noise profile: those of a 1024-point transform.
constexpr int noiseProfileBins = 513;

// The framework's own base-64 form of a block of bytes: the byte count, a full stop,
// then one character per 6 bits, least significant bits first.
std::string frameworkBase64 (const void* data, size_t size);

// `saved` as IComponent::getState wrote it, with the profile replaced by `profile`
// (noiseProfileBins values) and marked ready. Empty when `saved` is not a state of
// the shape expected (the header, the XML text and its two profile attributes).
std::vector<char> stateWithNoiseProfile (const std::vector<char>& saved, const std::vector<float>& profile);
} // namespace hosted
