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
// "result" line per case (least and median); exit code non-zero on any failure.

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "HostObjects.h"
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

using namespace Steinberg;
using host::Ref;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;

// Uniform noise in [-amplitude, amplitude): about -25 dBFS RMS, above the default
// Gate B threshold, so the default chain has an open gate to run.
constexpr float noiseAmplitude = 0.1f;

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

//==============================================================================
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

// The bin power a 1024-point Hann-windowed transform of the noise's mono mix has on
// average: variance a²/3 per channel, halved by mixing two independent channels,
// times the window's sum of squares 3(N - 1)/8. A flat profile at that level makes
// the suppressor work on the noise as on one it learned.
std::vector<float> flatNoiseProfile()
{
    const double windowSquares = 3.0 * (1024.0 - 1.0) / 8.0;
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
        Vst::IComponent* created = nullptr;
        if (factory.createInstance (componentCid, Vst::IComponent::iid, reinterpret_cast<void**> (&created)) != kResultOk
            || created == nullptr)
            fail ("the factory made no component");
        component = Ref<Vst::IComponent> (created);
        if (component->initialize (&hostApp) != kResultOk)
            fail ("the component did not initialise");
        componentInitialised = true;

        processor = Ref<Vst::IAudioProcessor>::query (component.get());
        if (! processor)
            fail ("the component offers no IAudioProcessor");

        TUID controllerCid {};
        Vst::IEditController* madeController = nullptr;
        if (component->getControllerClassId (controllerCid) != kResultOk
            || factory.createInstance (controllerCid, Vst::IEditController::iid, reinterpret_cast<void**> (&madeController)) != kResultOk
            || madeController == nullptr)
            fail ("the factory made no edit controller");
        controller = Ref<Vst::IEditController> (madeController);
        if (controller->initialize (&hostApp) != kResultOk)
            fail ("the controller did not initialise");
        controllerInitialised = true;
        controller->setComponentHandler (handler.get());

        componentPoint = Ref<Vst::IConnectionPoint>::query (component.get());
        controllerPoint = Ref<Vst::IConnectionPoint>::query (controller.get());
        if (! componentPoint || ! controllerPoint
            || componentPoint->connect (controllerPoint.get()) != kResultOk
            || controllerPoint->connect (componentPoint.get()) != kResultOk)
            fail ("component and controller did not connect");
        connected = true;

        handComponentStateToController();

        for (int i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk)
                parameters.push_back (info);
        }
    }

    ~Instance()
    {
        if (processing)
            processor->setProcessing (false);
        if (active)
            component->setActive (false);
        if (connected)
        {
            componentPoint->disconnect (controllerPoint.get());
            controllerPoint->disconnect (componentPoint.get());
        }
        if (controllerInitialised)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
        }
        if (componentInitialised)
            component->terminate();
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // The plug-in's own parameters by title; the host bypass by its flag, since the
    // plug-in's own bypass has the same title.
    Vst::ParamID parameterTitled (const char* title) const
    {
        for (const auto& info : parameters)
            if (host::toAscii (info.title) == title && (info.flags & Vst::ParameterInfo::kIsBypass) == 0)
                return info.id;
        fail (std::string ("no parameter titled ") + title);
    }

    Vst::ParamID hostBypassParameter() const
    {
        for (const auto& info : parameters)
            if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
                return info.id;
        fail ("no host bypass parameter");
    }

    // A DAW restoring a project: the component's state, then the same bytes to the
    // controller.
    void restoreState (const std::vector<char>& bytes)
    {
        Ref<host::MemoryStream> stream (new host::MemoryStream());
        int32 written = 0;
        stream->write (const_cast<char*> (bytes.data()), (int32) bytes.size(), &written);
        stream->rewind();
        if (component->setState (stream.get()) != kResultOk)
            fail ("the component refused the state");
        handComponentStateToController();
    }

    std::vector<char> savedState()
    {
        Ref<host::MemoryStream> stream (new host::MemoryStream());
        if (component->getState (stream.get()) != kResultOk)
            fail ("the component saved no state");
        return stream->bytes();
    }

    void start()
    {
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        if (processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultTrue)
            fail ("stereo in, stereo out refused");
        if (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
            || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
            fail ("the audio buses did not activate");
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        if (processor->setupProcessing (setup) != kResultOk)
            fail ("processing set-up refused");
        if (component->setActive (true) != kResultOk)
            fail ("the component did not activate");
        active = true;
        const auto result = processor->setProcessing (true);
        if (result != kResultOk && result != kNotImplemented)
            fail ("processing did not start");
        processing = true;
    }

    Vst::IAudioProcessor& audio() { return *processor.get(); }
    Vst::IEditController& edit() { return *controller.get(); }

private:
    Ref<Vst::IComponent> component;
    Ref<Vst::IAudioProcessor> processor;
    Ref<Vst::IEditController> controller;
    Ref<Vst::IConnectionPoint> componentPoint;
    Ref<Vst::IConnectionPoint> controllerPoint;
    Ref<host::ComponentHandler> handler { new host::ComponentHandler() };
    std::vector<Vst::ParameterInfo> parameters;
    bool componentInitialised = false;
    bool controllerInitialised = false;
    bool connected = false;
    bool active = false;
    bool processing = false;

    void handComponentStateToController()
    {
        Ref<host::MemoryStream> state (new host::MemoryStream());
        if (component->getState (state.get()) == kResultOk)
        {
            state->rewind();
            controller->setComponentState (state.get());
        }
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

            Vst::AudioBusBuffers inBus;
            inBus.numChannels = channels;
            inBus.silenceFlags = 0;
            inBus.channelBuffers32 = in;
            Vst::AudioBusBuffers outBus;
            outBus.numChannels = channels;
            outBus.silenceFlags = 0;
            outBus.channelBuffers32 = out;

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = (start == 0 && changes != nullptr) ? changes : noChanges.get();
            data.processContext = &context;
            context.projectTimeSamples = position;

            if (instance.audio().process (data) != kResultOk)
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
    float output[channels][blockSize] {};
};

void fillNoise (std::vector<float> (&signal)[channels], double seconds, uint32_t seed)
{
    Noise noise (seed);
    const auto blocks = std::max<size_t> (1, (size_t) std::lround (seconds * sampleRate / blockSize));
    for (auto& channel : signal)
    {
        channel.resize (blocks * blockSize);
        for (auto& sample : channel)
            sample = noise.next (noiseAmplitude);
    }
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
        fail (std::string (c.name) + ": the suppressor took less than 6 dB off the noise of its profile");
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

void findComponentClass (IPluginFactory& factory, TUID cid)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (cid, info.cid, sizeof (TUID));
            return;
        }
    }
    fail ("the factory lists no audio effect class");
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
        findComponentClass (*module.factory(), componentCid);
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
