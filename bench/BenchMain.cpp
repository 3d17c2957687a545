// The benchmark program's main: the framework is initialised once for the whole run,
// and the process ends without running static destructors. The framework's shutdown
// from a static destructor at exit (after other statics it relies on are gone) crashes,
// and nothing here needs tearing down for a measurement.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::fflush (nullptr);
    std::_Exit (result);
}
