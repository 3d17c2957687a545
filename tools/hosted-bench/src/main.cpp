// quorvane-hosted-bench: times Quorvane.vst3 as a DAW hosts it. The module is
// loaded and entered as hosts must on the platform, each case gets a fresh instance
// set up through the VST3 interfaces alone (stereo, 48 kHz, 512-frame blocks, the
// parameters moved through IParameterChanges and the controller), and
// IAudioProcessor::process is timed over a few seconds of noise per repetition.
// The same source builds natively and with mingw-w64, so the native bundle and the
// Windows module under Wine are measured by the same host code.
//
// Usage: quorvane-hosted-bench <Quorvane.vst3 bundle or module>
//            [--repetitions N] [--seconds S] [--case NAME]
// Prints one "rep <case> <n> <ns per stereo frame>" line per repetition and one
// "result" line per case (least and median); exit code non-zero on any failure. The
// last case, "copies", loads nothing: it times the wrapper's bypass copies and its lock
// alone.

#include "HostAudio.h"
#include "HostedSetting.h"
#include "HostObjects.h"
#include "PluginInstance.h"
#include "PluginModule.h"
#include "ProfileState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <pthread.h>
#endif

using namespace Steinberg;
using host::Ref;

namespace
{
using hosted::blockSize;
using hosted::channels;
using hosted::noiseAmplitude;
using hosted::sampleRate;

// Untimed audio after the parameters are set, so the gates, the tail and the
// suppressor's analysis are past their start before the clock runs.
constexpr double warmUpSeconds = 0.5;

// The suppressor must take at least this much off the noise it has the profile of;
// less means the restored profile never reached the audio thread.
constexpr double leastSuppressionDb = 6.0;

[[noreturn]] void fail (const std::string& what) { throw std::runtime_error (what); }

//==============================================================================
struct Case
{
    const char* name;
    bool gatesAndTail;  // Gate A, B and C at 0.5, tail on at the middle of its length
    bool suppressor;    // a noise profile restored, suppressor amount 1
    bool hostBypass;    // the host's own bypass engaged
};

const Case cases[] = {
    { "defaults", false, false, false },
    { "gates+tail", true, false, false },
    { "suppressor", false, true, false },
    { "everything", true, true, false },
    { "host-bypass", false, false, true },
};

// The bin power a 1024-point Hann-windowed transform of the noise's mono mix has on
// average: variance a²/3 per channel, halved by mixing two independent channels,
// times the window's sum of squares 3(N - 1)/8. A flat profile at that level makes
// the suppressor work on the noise as on one it learned.
std::vector<float> flatNoiseProfile()
{
    const double frameLength = 2.0 * (hosted::noiseProfileBins - 1);
    const double windowSquares = 3.0 * (frameLength - 1.0) / 8.0;
    const double monoVariance = (double) noiseAmplitude * noiseAmplitude / 3.0 / 2.0;
    return std::vector<float> ((size_t) hosted::noiseProfileBins, (float) (monoVariance * windowSquares));
}

//==============================================================================
// One plug-in instance, set up as a DAW sets one up; torn down in reverse.
class Instance
{
public:
    Instance (IPluginFactory& factory, const TUID componentCid, Vst::IHostApplication& hostApp)
    {
        host::createInstance (factory, componentCid, hostApp, objects, failUnless);
    }

    ~Instance() { host::shutDown (objects); }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    void start() { host::activate (objects, sampleRate, blockSize, failUnless); }

    // The plug-in's own parameters by title; the host bypass by its flag.
    Vst::ParamID parameterTitled (const char* title) const
    {
        if (const auto* info = host::parameterTitled (objects, title))
            return info->id;
        fail (std::string ("no parameter titled ") + title);
    }

    Vst::ParamID hostBypassParameter() const
    {
        if (const auto* info = host::hostBypassParameter (objects))
            return info->id;
        fail ("no host bypass parameter");
    }

    void restoreState (const std::vector<char>& bytes)
    {
        if (! host::restoreComponentState (objects, bytes))
            fail ("the component refused the state");
    }

    std::vector<char> savedState()
    {
        auto bytes = host::savedComponentState (objects);
        if (bytes.empty())
            fail ("the component saved no state");
        return bytes;
    }

    Vst::IAudioProcessor& audio() { return *objects.processor.get(); }
    Vst::IEditController& edit() { return *objects.controller.get(); }

private:
    host::PluginInstance objects;

    static bool failUnless (bool ok, const std::string& step)
    {
        if (! ok)
            fail ("set-up step failed: " + step);
        return true;
    }
};

//==============================================================================
// Feeds the instance the noise in 512-frame blocks, separate input and output
// buffers, the way a DAW's audio engine calls process.
class Engine
{
public:
    Engine (Instance& instanceIn, const std::vector<float> (&noiseIn)[channels])
        : instance (instanceIn), noise (noiseIn)
    {
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
        context.sampleRate = sampleRate;
        context.tempo = 120.0;
    }

    // One pass over the whole noise; the first block carries `changes` when given.
    // Returns the sums of squares of input and output, for the level check.
    void run (host::ParameterChanges* changes, double* inputSquares = nullptr, double* outputSquares = nullptr)
    {
        const size_t total = noise[0].size();
        for (size_t start = 0; start + blockSize <= total; start += blockSize)
        {
            float* in[channels] = { const_cast<float*> (noise[0].data() + start), const_cast<float*> (noise[1].data() + start) };
            float* out[channels] = { output[0], output[1] };

            host::ProcessCall call (in, out, channels, blockSize,
                                    (start == 0 && changes != nullptr) ? changes : noChanges.get(), &context);
            context.projectTimeSamples = position;

            if (instance.audio().process (call.data) != kResultOk)
                fail ("process failed");
            position += blockSize;

            if (inputSquares != nullptr && outputSquares != nullptr)
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        *inputSquares += (double) in[ch][i] * in[ch][i];
                        *outputSquares += (double) out[ch][i] * out[ch][i];
                    }
        }
    }

    size_t framesPerRun() const { return noise[0].size() / blockSize * blockSize; }

private:
    Instance& instance;
    const std::vector<float> (&noise)[channels];
    Ref<host::ParameterChanges> noChanges { new host::ParameterChanges() };
    Vst::ProcessContext context {};
    int64 position = 0;
    alignas (64) float output[channels][blockSize] {};
};

// Whole blocks of noise, about `seconds` long.
void fillNoise (std::vector<float> (&signal)[channels], double seconds, uint32_t seed)
{
    const auto blocks = std::max<size_t> (1, (size_t) std::lround (seconds * sampleRate / blockSize));
    host::fillNoise (signal, blocks * blockSize, noiseAmplitude, seed);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double realTimeFactor (double nsPerFrame) { return nsPerFrame * sampleRate * 1e-9; }

//==============================================================================
void runCase (const Case& c, IPluginFactory& factory, const TUID componentCid, Vst::IHostApplication& hostApp,
              const std::vector<float> (&warmUp)[channels], const std::vector<float> (&timed)[channels], int repetitions)
{
    Instance instance (factory, componentCid, hostApp);
    if (c.suppressor)
    {
        const auto state = hosted::stateWithNoiseProfile (instance.savedState(), flatNoiseProfile());
        if (state.empty())
            fail ("the saved state has no noise profile to replace");
        instance.restoreState (state);
    }
    instance.start();

    Ref<host::ParameterChanges> changes (new host::ParameterChanges());
    const auto set = [&] (Vst::ParamID id, double normalised)
    {
        instance.edit().setParamNormalized (id, normalised);
        changes->add (id, 0, normalised);
    };
    if (c.gatesAndTail)
    {
        for (const char* gate : { "Gate A", "Gate B", "Gate C" })
            set (instance.parameterTitled (gate), 0.5);
        set (instance.parameterTitled ("Tail"), 1.0);
        set (instance.parameterTitled ("Tail Length"), 0.5);
    }
    if (c.suppressor)
        set (instance.parameterTitled ("Noise Suppressor"), 1.0);
    if (c.hostBypass)
        set (instance.hostBypassParameter(), 1.0);

    Engine warm (instance, warmUp);
    double inputSquares = 0.0;
    double outputSquares = 0.0;
    warm.run (changes.get(), &inputSquares, &outputSquares);
    const double levelDb = 10.0 * std::log10 (std::max (outputSquares, 1e-30) / std::max (inputSquares, 1e-30));
    std::printf ("case %s: output %.1f dB against the input while warming up\n", c.name, levelDb);
    if (c.suppressor && levelDb > -leastSuppressionDb)
        fail (std::string (c.name) + ": the suppressor took less than " + std::to_string ((int) leastSuppressionDb)
              + " dB off the noise of its profile");
    if (c.hostBypass && std::abs (levelDb) > 1e-6)
        fail (std::string (c.name) + ": the host bypass changed the audio");

    Engine engine (instance, timed);
    std::vector<double> nsPerFrame;
    for (int r = 1; r <= repetitions; ++r)
    {
        const auto begin = std::chrono::steady_clock::now();
        engine.run (nullptr);
        const auto end = std::chrono::steady_clock::now();
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - begin).count();
        nsPerFrame.push_back (ns / (double) engine.framesPerRun());
        std::printf ("rep %s %d %.4f\n", c.name, r, nsPerFrame.back());
    }
    const double least = *std::min_element (nsPerFrame.begin(), nsPerFrame.end());
    const double middle = median (nsPerFrame);
    std::printf ("result %s ns_per_frame_min %.4f ns_per_frame_median %.4f rtf_min %.6f rtf_median %.6f\n",
                 c.name, least, middle, realTimeFactor (least), realTimeFactor (middle));
    std::fflush (stdout);
}

// The lock the framework's wrapper takes around every block (the processor's callback
// lock), as the framework makes it on each platform: a Windows critical section, or a
// recursive, priority-inheriting POSIX mutex.
class CallbackLock
{
public:
#ifdef _WIN32
    CallbackLock() { InitializeCriticalSection (&section); }
    ~CallbackLock() { DeleteCriticalSection (&section); }
    void enter() { EnterCriticalSection (&section); }
    void exit() { LeaveCriticalSection (&section); }
#else
    CallbackLock()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attributes);
        pthread_mutexattr_destroy (&attributes);
    }
    ~CallbackLock() { pthread_mutex_destroy (&mutex); }
    void enter() { pthread_mutex_lock (&mutex); }
    void exit() { pthread_mutex_unlock (&mutex); }
#endif

    CallbackLock (const CallbackLock&) = delete;
    CallbackLock& operator= (const CallbackLock&) = delete;

private:
#ifdef _WIN32
    CRITICAL_SECTION section;
#else
    pthread_mutex_t mutex;
#endif
};

// What the framework's wrapper does on a bypassed block through the platform's runtime,
// without any plug-in: each input channel copied into the wrapper's own buffer and that
// buffer copied to the output, through this program's C library (glibc natively; the
// mingw build calls the msvcrt.dll that Wine provides, as the module does), with the
// callback lock taken and released between the two copies (through glibc, or Wine's
// ntdll). It shows what the host-bypass case costs each runtime before any code of the
// module runs.
void runCopies (const std::vector<float> (&timed)[channels], int repetitions)
{
    static constexpr const char* name = "copies";
    volatile size_t frames = blockSize; // a run-time size: the library's copy, as the wrapper's
    std::vector<float> scratch[channels], output[channels];
    for (int ch = 0; ch < channels; ++ch)
    {
        scratch[ch].assign ((size_t) blockSize, 0.0f);
        output[ch].assign ((size_t) blockSize, 0.0f);
    }
    CallbackLock lock;
    const size_t blocks = timed[0].size() / blockSize;
    double check = 0.0;
    std::vector<double> nsPerFrame;
    for (int r = 1; r <= repetitions; ++r)
    {
        const auto begin = std::chrono::steady_clock::now();
        for (size_t b = 0; b < blocks; ++b)
        {
            const size_t bytes = frames * sizeof (float);
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy (scratch[ch].data(), timed[ch].data() + b * blockSize, bytes);
            lock.enter();
            lock.exit();
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy (output[ch].data(), scratch[ch].data(), bytes);
            check += output[b % channels][b % blockSize];
        }
        const auto end = std::chrono::steady_clock::now();
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - begin).count();
        nsPerFrame.push_back (ns / (double) (blocks * blockSize));
        std::printf ("rep %s %d %.4f\n", name, r, nsPerFrame.back());
    }
    const double least = *std::min_element (nsPerFrame.begin(), nsPerFrame.end());
    std::printf ("result %s ns_per_frame_min %.4f ns_per_frame_median %.4f (check %g)\n", name, least,
                 median (nsPerFrame), check);
    std::fflush (stdout);
}

int usage()
{
    std::fprintf (stderr, "usage: quorvane-hosted-bench <Quorvane.vst3> [--repetitions N] [--seconds S] [--case NAME]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::string bundle;
    int repetitions = 10;
    double seconds = 3.0;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--repetitions" && hasValue)
            repetitions = std::atoi (argv[++i]);
        else if (arg == "--seconds" && hasValue)
            seconds = std::atof (argv[++i]);
        else if (arg == "--case" && hasValue)
            only = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && bundle.empty())
            bundle = arg;
        else
            return usage();
    }
    if (bundle.empty() || repetitions < 1 || ! (seconds > 0.0))
        return usage();

    try
    {
        hosted::PluginModule module (bundle);
        std::printf ("module %s\n", module.path().c_str());
        std::printf ("%.0f Hz, %d-frame stereo blocks, %.2f s of noise per repetition, %d repetitions\n",
                     sampleRate, blockSize, seconds, repetitions);

        TUID componentCid {};
        if (! host::findComponentClass (*module.factory(), componentCid))
            fail ("the factory lists no audio effect class");
        Ref<host::HostApplication> hostApp (new host::HostApplication ("Quorvane Hosted Bench"));

        std::vector<float> warmUp[channels];
        std::vector<float> timed[channels];
        fillNoise (warmUp, warmUpSeconds, 0x1234567u);
        fillNoise (timed, seconds, 0x2345678u);

        bool ranAny = false;
        for (const auto& c : cases)
        {
            if (! only.empty() && only != c.name)
                continue;
            runCase (c, *module.factory(), componentCid, *hostApp.get(), warmUp, timed, repetitions);
            ranAny = true;
        }
        if (only.empty() || only == "copies")
        {
            runCopies (timed, repetitions);
            ranAny = true;
        }
        if (! ranAny)
            fail ("no case named " + only);
    }
    catch (const std::exception& e)
    {
        std::fflush (stdout);
        std::fprintf (stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
