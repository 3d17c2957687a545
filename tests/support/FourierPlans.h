#pragma once

#include "FourierTransforms.h"

#include <string>
#include <vector>

// FFTW's own account of each plan a transform runs (forward, then inverse), with the
// codelets it chose: whether its SIMD code is in use shows there. It allocates, so it
// lives with the tests rather than in the plug-in.
struct FourierPlans
{
    static std::vector<std::string> describe (const FourierTransform& transform);
};
