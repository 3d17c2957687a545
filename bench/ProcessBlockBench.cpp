// The whole chain's cost per 512-sample stereo block, in the settings a user runs, at
// 48 kHz and (everything on) at 96 kHz. "rtf" is the real-time factor: CPU time spent
// per second of audio (0.01 means 1 % of one core). The settings are described in
// ChainBenchFixture.h.

#include "ChainBenchFixture.h"

using quorvane_bench::ChainSetting;
using quorvane_bench::runChain;

static void FullChain_Defaults (benchmark::State& state) { runChain (state, ChainSetting::defaults, 48000.0); }
static void FullChain_AllGatesAndTail (benchmark::State& state) { runChain (state, ChainSetting::allGatesAndTail, 48000.0); }
static void FullChain_SuppressorActive (benchmark::State& state) { runChain (state, ChainSetting::suppressorActive, 48000.0); }
static void FullChain_SuppressorLearning (benchmark::State& state) { runChain (state, ChainSetting::suppressorLearning, 48000.0); }
static void FullChain_Everything (benchmark::State& state) { runChain (state, ChainSetting::everything, 48000.0); }
static void FullChain_Everything96k (benchmark::State& state) { runChain (state, ChainSetting::everything, 96000.0); }
static void FullChain_OwnBypass (benchmark::State& state) { runChain (state, ChainSetting::ownBypass, 48000.0); }

BENCHMARK (FullChain_Defaults)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (FullChain_AllGatesAndTail)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (FullChain_SuppressorActive)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (FullChain_SuppressorLearning)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (FullChain_Everything)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (FullChain_Everything96k)->ComputeStatistics ("min", quorvane_bench::smallestOf);
BENCHMARK (FullChain_OwnBypass)->ComputeStatistics ("min", quorvane_bench::smallestOf);
