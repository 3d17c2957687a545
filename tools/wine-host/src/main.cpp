// Quorvane Wine host: loads the Windows module Quorvane.vst3 as a DAW does and
// checks it through the VST3 interfaces alone (factory, component, controller,
// processing, state, editor view), plus the module's version resource and the
// editor-view diagnostic log the plug-in leaves behind.
//
// Usage: quorvane-wine-host.exe <path to Quorvane.vst3 bundle or module>
// Prints one line per check and closes with "N passed, N failed"; the exit code is
// non-zero when any check failed.

#include <windows.h>
#include <shlobj.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "HostAudio.h"
#include "HostObjects.h"
#include "ImportCounts.h"
#include "PluginInstance.h"
#include "ModuleFile.h"
#include "ProfileState.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using host::Ref;

namespace
{
//==============================================================================
// Check bookkeeping
struct Checks
{
    // passed and failed set the exit code. Skips are printed but never fail the run.
    int passed = 0;
    int failed = 0;
    int skipped = 0;

    // Returns ok unchanged so callers can branch on the check. detail is printed only on failure.
    bool check (bool ok, const std::string& name, const std::string& detail = {})
    {
        if (ok)
        {
            ++passed;
            std::printf ("ok   - %s\n", name.c_str());
        }
        else
        {
            ++failed;
            std::printf ("FAIL - %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
        }
        // Each line is flushed at once, so the output stays complete up to the last check if the
        // process later ends through reportCrash.
        std::fflush (stdout);
        return ok;
    }

    void skip (const std::string& name, const std::string& reason)
    {
        ++skipped;
        std::printf ("skip - %s: %s\n", name.c_str(), reason.c_str());
        std::fflush (stdout);
    }

    void note (const char* format, ...)
    {
        va_list args;
        va_start (args, format);
        std::printf ("     ");
        std::vprintf (format, args);
        std::printf ("\n");
        va_end (args);
        std::fflush (stdout);
    }

    // The exit code is 0 only when no check failed. Skips do not count.
    int finish()
    {
        if (skipped > 0)
            std::printf ("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
        else
            std::printf ("%d passed, %d failed\n", passed, failed);
        std::fflush (stdout);
        return failed == 0 ? 0 : 1;
    }
};

// Global, so the stepReport closures and reportCrash can add to the same tallies.
Checks checks;

std::string quoted (const std::string& text) { return "\"" + text + "\""; }

std::string got (const std::string& actual) { return "got " + quoted (actual); }

// Text longer than 511 characters is truncated by vsnprintf.
std::string format (const char* fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start (args, fmt);
    std::vsnprintf (buffer, sizeof (buffer), fmt, args);
    va_end (args);
    return buffer;
}

//==============================================================================
// Identity the module must report
constexpr const char* expectedName = "Quorvane";
constexpr const char* expectedVendor = "Talvix";
// The classes' version string is checked against this value. The version resource is checked
// against expectedResourceVersion below.
constexpr const char* expectedVersion = "1.1.1";
constexpr const char* expectedSdkVersion = "VST 3.8.0";
constexpr const char* expectedSubCategories = "Fx";
constexpr const char* expectedResourceVersion = "1.1.0";

// The framework's fixed words followed by the manufacturer code "Tlvx" and the
// plug-in code "Qvrn".
const FUID expectedComponentCid (0xABCDEF01, 0x9182FAEB, 0x546C7678, 0x5176726E);
// Differs from the component's ID only in its second word.
const FUID expectedControllerCid (0xABCDEF01, 0x1234ABCD, 0x546C7678, 0x5176726E);

// Titles in the order the controller lists them. There are two "Bypass" entries, and the last is
// the host's bypass.
const char* const expectedParameterTitles[] = {
    "Gate B", "Noise Suppressor", "Gate C", "Gate A", "Tail", "Tail Length", "Bypass", "Bypass"
};
// Must equal the number of titles above and of ParamIndex values below.
constexpr int numExpectedParameters = 8;

// Order of the plug-in's own parameters in the host's list.
enum ParamIndex { gateIndex = 0, hissIndex, tightIndex, decimatorIndex, tailIndex, tailLengthIndex,
                  // These are positions in the host's parameter list, not parameter IDs. idOf maps
                  // a position to its ID.
                  ownBypassIndex, hostBypassIndex };

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double rmsOf (const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) samples[i] * (double) samples[i];
    // An empty range gives 0 instead of dividing by zero.
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

// Gains at or below 1e-30 clamp to -600 dB, so silence gives a finite number instead of log10(0).
double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-30)); }

//==============================================================================
using Instance = host::PluginInstance;

// Reports each set-up step as a check when `report` is set (the first instance);
// later instances only fail loudly.
host::StepReport stepReport (const std::string& label, bool report)
{
    // The closure captures copies of label and report, so it stays valid after stepReport returns.
    return [label, report] (bool ok, const std::string& what)
    {
        // Failures are always checked and counted. Passes are counted only for the reporting
        // instance.
        if (report || ! ok)
            checks.check (ok, label + ": " + what);
        return ok;
    };
}

// Creates, initialises and connects one instance as a DAW does.
bool createInstance (IPluginFactory* factory, const TUID componentCid, Vst::IHostApplication* hostApp,
                     Instance& instance, const std::string& label, bool report)
{
    const auto step = stepReport (label, report);
    if (! host::createInstance (*factory, componentCid, *hostApp, instance, step))
        return false;
    // Reported through step, so it shows only for the reporting instance or on failure. Its result
    // does not stop creation.
    step (instance.controllerClass == expectedControllerCid, "component names the controller class");
    // Creation counts as failed when the list is not eight long, even though host::createInstance
    // succeeded. The instance is still set up far enough for shutDown.
    const bool listed = (int) instance.parameters.size() == numExpectedParameters;
    if (report || ! listed)
        checks.check (listed, label + ": parameter list read", format ("%d parameters", (int) instance.parameters.size()));
    return listed;
}

bool activate (Instance& instance, const std::string& label, bool report)
{
    // Always 48 kHz with blocks of at most 512 samples.
    return host::activate (instance, sampleRate, blockSize, stepReport (label, report));
}

using host::shutDown;

//==============================================================================
// Runs audio through an active instance in blocks of 512 samples, separate input
// and output buffers, as a DAW's audio engine does.
class AudioRunner
{
public:
    explicit AudioRunner (Instance& instanceIn) : instance (instanceIn)
    {
        // Playing with a valid tempo of 120, so a plug-in that reads the transport sees running
        // playback.
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
        context.sampleRate = sampleRate;
        context.tempo = 120.0;
    }

    // Processes `input` (two channels of equal length) into `output`. Parameter
    // changes in `changes` go with the first block only. Returns false when a process
    // call fails.
    bool run (const std::vector<float> (&input)[2], std::vector<float> (&output)[2], host::ParameterChanges* changes)
    {
        const size_t total = input[0].size();
        output[0].assign (total, 12345.0f); // anything the plug-in fails to write shows
        output[1].assign (total, 12345.0f);
        Ref<host::ParameterChanges> none (new host::ParameterChanges());

        // For example, 48000 samples run as 93 full blocks and a last block of 384 (48000 -
        // 47616).
        for (size_t start = 0; start < total; start += blockSize)
        {
            const int n = (int) std::min<size_t> (blockSize, total - start);
            // The plug-in gets the member block buffers, never the caller's vectors, so input and
            // output are always separate memory.
            float* in[2] = { blockIn[0], blockIn[1] };
            float* out[2] = { blockOut[0], blockOut[1] };
            for (int ch = 0; ch < 2; ++ch)
            {
                std::memcpy (blockIn[ch], input[ch].data() + start, sizeof (float) * (size_t) n);
                // The whole output block is prefilled, past n as well, so a sample the plug-in
                // skips keeps the 12345 marker.
                std::fill (blockOut[ch], blockOut[ch] + blockSize, 12345.0f);
            }

            // Changes go only with the first block. Every other block gets the empty list, so
            // process never sees a null change list.
            host::ProcessCall call (in, out, 2, n, (start == 0 && changes != nullptr) ? changes : none.get(), &context);
            context.projectTimeSamples = position;

            if (instance.processor->process (call.data) != kResultOk)
                return false;

            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (output[ch].data() + start, blockOut[ch], sizeof (float) * (size_t) n);
            // position lives in the runner, so project time keeps advancing across the run calls
            // made on one runner.
            position += n;
        }
        return true;
    }

private:
    Instance& instance;
    Vst::ProcessContext context {};
    int64 position = 0;
    float blockIn[2][blockSize] {};
    float blockOut[2][blockSize] {};
};

using host::fillNoise;

size_t countDifferences (const std::vector<float> (&a)[2], const std::vector<float> (&b)[2])
{
    size_t differences = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            if (std::memcmp (&a[ch][i], &b[ch][i], sizeof (float)) != 0)
                ++differences;
    return differences;
}

// A DAW moves a parameter: the controller learns the value at once, the processor
// with the next process call.
void setParameter (Instance& instance, host::ParameterChanges& changes, int index, double normalised)
{
    // index must be below parameters.size(). idOf does no bounds check.
    const auto id = instance.idOf (index);
    instance.controller->setParamNormalized (id, normalised);
    // Offset 0 puts the change at the start of the next block processed.
    changes.add (id, 0, normalised);
}

//==============================================================================
void pumpMessages (DWORD milliseconds)
{
    const DWORD until = GetTickCount() + milliseconds;
    // The signed difference keeps the loop right when GetTickCount wraps past 2^32 milliseconds.
    while ((LONG) (until - GetTickCount()) > 0)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        // A 10 ms sleep between sweeps keeps the wait from spinning.
        Sleep (10);
    }
}

BOOL CALLBACK countChild (HWND, LPARAM counter)
{
    // The int counter travels through LPARAM. Returning TRUE continues enumeration, and
    // EnumChildWindows also visits grandchildren, so every descendant counts.
    ++*reinterpret_cast<int*> (counter);
    return TRUE;
}

std::wstring diagnosticLogPath()
{
    wchar_t folder[MAX_PATH] {};
    if (! SHGetSpecialFolderPathW (nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    // The file name carries this process's id, so it names the log written by the plug-in loaded
    // here.
    return std::wstring (folder) + L"\\Kestrelway\\logs\\proxy_" + std::to_wstring (GetCurrentProcessId()) + L".log";
}

std::string readFileFrom (const std::wstring& path, long offset)
{
    std::string bytes;
    FILE* file = _wfopen (path.c_str(), L"rb");
    if (file == nullptr)
        return bytes;
    // Only bytes after offset are read. If seeking fails, the result is empty.
    if (std::fseek (file, offset, SEEK_SET) == 0)
    {
        char chunk[4096];
        size_t count = 0;
        while ((count = std::fread (chunk, 1, sizeof (chunk), file)) > 0)
            bytes.append (chunk, count);
    }
    std::fclose (file);
    return bytes;
}

long fileSize (const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file gives size 0, so a log created during the run is read from its start.
    if (! GetFileAttributesExW (path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (long) data.nFileSizeLow;
}

// "YYYY-MM-DD HH:MM:SS" followed by `rest`.
bool isTimestampedLine (const std::string& line, const std::string& rest)
{
    // The line is exactly 19 timestamp characters followed by rest.
    if (line.size() != 19 + rest.size())
        return false;
    for (size_t i = 0; i < 19; ++i)
    {
        const char c = line[i];
        // Positions 4 and 7 must be '-', 10 a space, 13 and 16 ':', and all others digits. The
        // field values are not range-checked.
        const bool separator = (i == 4 || i == 7) ? c == '-' : (i == 10 ? c == ' ' : ((i == 13 || i == 16) ? c == ':' : (c >= '0' && c <= '9')));
        if (! separator)
            return false;
    }
    return line.compare (19, std::string::npos, rest) == 0;
}

std::vector<std::string> splitCrLfLines (const std::string& text, bool& allCrLf)
{
    std::vector<std::string> lines;
    allCrLf = true;
    size_t start = 0;
    // Empty text gives no lines and leaves allCrLf true, so the caller also checks that the text
    // is not empty.
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);
        // A last line without '\n' is still returned but marks the text as not all CR LF.
        if (end == std::string::npos)
        {
            allCrLf = false;
            lines.push_back (text.substr (start));
            break;
        }
        // An empty line ending in a bare LF (end == start) also clears allCrLf.
        if (end == start || text[end - 1] != '\r')
            allCrLf = false;
        // At most one CR before the LF is stripped.
        lines.push_back (text.substr (start, end > start && text[end - 1] == '\r' ? end - 1 - start : end - start));
        start = end + 1;
    }
    return lines;
}

LRESULT CALLBACK hostWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW (window, message, wParam, lParam);
}

HWND createHostWindow (int width, int height)
{
    // The class is registered once per process. A failed registration is tried again on the next
    // call.
    static bool registered = false;
    const wchar_t* className = L"QuorvaneWineHostWindow";
    if (! registered)
    {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = hostWindowProc;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.hCursor = LoadCursorW (nullptr, reinterpret_cast<LPCWSTR> (IDC_ARROW));
        windowClass.lpszClassName = className;
        registered = RegisterClassExW (&windowClass) != 0;
    }
    // The client area is at least 100 x 100. AdjustWindowRect grows the rectangle by the frame and
    // title bar, so the client area matches the editor size.
    RECT rect { 0, 0, std::max (width, 100), std::max (height, 100) };
    AdjustWindowRect (&rect, WS_OVERLAPPEDWINDOW, FALSE);
    // WS_CLIPCHILDREN keeps the host's painting from drawing over the editor's child window.
    HWND window = CreateWindowExW (0, className, L"Quorvane", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                                   nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    if (window != nullptr)
    {
        ShowWindow (window, SW_SHOWNORMAL);
        UpdateWindow (window);
    }
    return window;
}

//==============================================================================
// Sections
void checkVersionResource (const std::wstring& modulePath)
{
    const auto resource = host::readVersionResource (modulePath);
    // Without a resource there are no fields to check, so the section ends here.
    if (! checks.check (resource.found, "version resource present"))
        return;
    checks.check (resource.fileVersion == expectedResourceVersion, "version resource: FileVersion 1.1.0", got (resource.fileVersion));
    checks.check (resource.productVersion == expectedResourceVersion, "version resource: ProductVersion 1.1.0", got (resource.productVersion));
    // The fixed versions carry four parts, and the strings above only three.
    checks.check (resource.fixedFileVersion == "1.1.0.0", "version resource: fixed file version 1.1.0.0", got (resource.fixedFileVersion));
    checks.check (resource.fixedProductVersion == "1.1.0.0", "version resource: fixed product version 1.1.0.0", got (resource.fixedProductVersion));
    checks.check (resource.companyName == expectedVendor, "version resource: CompanyName Talvix", got (resource.companyName));
    checks.check (resource.fileDescription == expectedName, "version resource: FileDescription Quorvane", got (resource.fileDescription));
    checks.check (resource.productName == expectedName, "version resource: ProductName Quorvane", got (resource.productName));
}

void checkFactory (IPluginFactory* factory)
{
    PFactoryInfo info {};
    // info is zero-initialised, so a failed call leaves empty strings for the checks below.
    checks.check (factory->getFactoryInfo (&info) == kResultOk, "factory info read");
    checks.check (std::string (info.vendor) == expectedVendor, "factory vendor Talvix", got (info.vendor));
    // On failure the detail shows both fields joined by "|".
    checks.check (info.url[0] == 0 && info.email[0] == 0, "factory URL and e-mail empty",
                  got (std::string (info.url) + "|" + info.email));
    checks.check ((info.flags & PFactoryInfo::kUnicode) != 0, "factory class information is Unicode");

    const int count = factory->countClasses();
    checks.check (count == 2, "factory has two classes", format ("%d", count));

    auto factory2 = Ref<IPluginFactory2>::query (factory);
    auto factory3 = Ref<IPluginFactory3>::query (factory);
    // IPluginFactory2 is required for the class checks. IPluginFactory3 is optional, and only the
    // Unicode check is skipped without it.
    if (! checks.check ((bool) factory2, "factory offers IPluginFactory2"))
        return;

    bool sawComponent = false;
    bool sawController = false;
    for (int i = 0; i < count; ++i)
    {
        PClassInfo2 classInfo {};
        // A class whose info cannot be read counts one failure, and its other checks are skipped.
        if (! checks.check (factory2->getClassInfo2 (i, &classInfo) == kResultOk, format ("class %d: info read", i)))
            continue;

        const std::string category = classInfo.category;
        const bool isComponent = category == kVstAudioEffectClass;
        const bool isController = category == kVstComponentControllerClass;
        sawComponent |= isComponent;
        sawController |= isController;
        const std::string label = "class " + quoted (category);

        checks.check (isComponent || isController, format ("class %d: category is the component's or the controller's", i), got (category));
        checks.check (std::string (classInfo.name) == expectedName, label + ": name Quorvane", got (classInfo.name));
        checks.check (std::string (classInfo.subCategories) == expectedSubCategories, label + ": sub-category Fx", got (classInfo.subCategories));
        checks.check (std::string (classInfo.vendor) == expectedVendor, label + ": vendor Talvix", got (classInfo.vendor));
        checks.check (std::string (classInfo.version) == expectedVersion, label + ": version 1.1.1", got (classInfo.version));
        checks.check (std::string (classInfo.sdkVersion) == expectedSdkVersion, label + ": SDK version \"VST 3.8.0\"", got (classInfo.sdkVersion));
        checks.check (classInfo.cardinality == PClassInfo::kManyInstances, label + ": many instances allowed");

        const FUID cid = FUID::fromTUID (classInfo.cid);
        if (isComponent)
            checks.check (cid == expectedComponentCid, label + ": class ID ends in Tlvx Qvrn");
        if (isController)
            checks.check (cid == expectedControllerCid, label + ": class ID ends in Tlvx Qvrn");

        if (factory3)
        {
            PClassInfoW wide {};
            if (factory3->getClassInfoUnicode (i, &wide) == kResultOk)
                checks.check (host::toAscii (wide.name) == expectedName && host::toAscii (wide.vendor) == expectedVendor,
                              label + ": Unicode name and vendor", got (host::toAscii (wide.name) + "|" + host::toAscii (wide.vendor)));
        }
    }
    checks.check (sawComponent && sawController, "factory lists \"Audio Module Class\" and \"Component Controller Class\"");
}

void checkBusesAndLayouts (Instance& instance)
{
    auto& component = *instance.component.get();
    // Run before activate, so the bus arrangements tried below are later replaced by activate's
    // stereo set-up.
    checks.check (component.getBusCount (Vst::kAudio, Vst::kInput) == 1 && component.getBusCount (Vst::kAudio, Vst::kOutput) == 1,
                  "one audio input bus, one audio output bus");
    checks.check (component.getBusCount (Vst::kEvent, Vst::kInput) == 0 && component.getBusCount (Vst::kEvent, Vst::kOutput) == 0,
                  "no event buses");

    Vst::BusInfo input {};
    Vst::BusInfo output {};
    if (component.getBusInfo (Vst::kAudio, Vst::kInput, 0, input) == kResultOk)
        checks.check (host::toAscii (input.name) == "Input" && input.channelCount == 2 && input.busType == Vst::kMain,
                      "input bus \"Input\", stereo, main", got (host::toAscii (input.name) + format (" / %d channels", input.channelCount)));
    if (component.getBusInfo (Vst::kAudio, Vst::kOutput, 0, output) == kResultOk)
        checks.check (host::toAscii (output.name) == "Output" && output.channelCount == 2 && output.busType == Vst::kMain,
                      "output bus \"Output\", stereo, main", got (host::toAscii (output.name) + format (" / %d channels", output.channelCount)));

    auto& processor = *instance.processor.get();
    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // Refusing mono-to-stereo while accepting mono-to-mono means only equal input and output
    // channel counts are taken.
    checks.check (processor.setBusArrangements (&mono, 1, &stereo, 1) != kResultTrue, "mono in, stereo out refused");
    checks.check (processor.setBusArrangements (&mono, 1, &mono, 1) == kResultTrue, "mono in, mono out accepted");
    checks.check (processor.canProcessSampleSize (Vst::kSample32) == kResultTrue, "32-bit samples supported");
    checks.check (processor.canProcessSampleSize (Vst::kSample64) != kResultTrue, "64-bit samples not offered");
    checks.check (processor.getLatencySamples() == 0, "no latency reported");
    checks.check (processor.getTailSamples() == Vst::kNoTail, "no tail reported");
}

void checkParameters (Instance& instance)
{
    const auto& parameters = instance.parameters;
    // The checks below index the list by ParamIndex, so they need exactly eight entries.
    checks.check ((int) parameters.size() == numExpectedParameters, "eight parameters", format ("%d", (int) parameters.size()));
    if ((int) parameters.size() != numExpectedParameters)
        return;

    std::string titles;
    bool titlesMatch = true;
    for (int i = 0; i < numExpectedParameters; ++i)
    {
        const auto title = host::toAscii (parameters[(size_t) i].title);
        titles += (i > 0 ? ", " : "") + title;
        // titlesMatch accumulates, so all titles are still collected and printed after a mismatch.
        titlesMatch &= title == expectedParameterTitles[i];
    }
    checks.check (titlesMatch, "parameter titles in host order, the wrapper's \"Bypass\" last", got (titles));

    const auto& hostBypass = parameters[(size_t) hostBypassIndex];
    const auto& ownBypass = parameters[(size_t) ownBypassIndex];
    // The title check cannot tell the two "Bypass" entries apart. The kIsBypass flags do.
    checks.check ((hostBypass.flags & Vst::ParameterInfo::kIsBypass) != 0, "last parameter is the host bypass");
    checks.check ((ownBypass.flags & Vst::ParameterInfo::kIsBypass) == 0, "the plug-in's own Bypass is an ordinary parameter");

    const double gateDefault = parameters[(size_t) gateIndex].defaultNormalizedValue;
    checks.check (std::abs (gateDefault - 0.35) < 1e-6, "Gate B defaults to 0.35", format ("%.9f", gateDefault));
    checks.check (std::abs (instance.controller->getParamNormalized (instance.idOf (gateIndex)) - 0.35) < 1e-6,
                  "Gate B starts at 0.35");
    checks.check (host::toAscii (parameters[(size_t) tailLengthIndex].units) == "ms", "Tail Length in \"ms\"",
                  got (host::toAscii (parameters[(size_t) tailLengthIndex].units)));
    // 85 ms on a 0..1000 ms range whose skew puts 150 ms at the centre.
    const double tailLengthDefault = parameters[(size_t) tailLengthIndex].defaultNormalizedValue;
    // Normalised = (85 / 1000)^skew, so 0.085^0.365 is about 0.406. As a check on the skew,
    // 0.15^0.365 is about 0.500, which puts 150 ms at the centre.
    checks.check (std::abs (tailLengthDefault - std::pow (0.085, 0.36536813)) < 1e-4, "Tail Length defaults to 85 ms",
                  format ("normalised %.6f", tailLengthDefault));
}

void checkAudio (Instance& instance)
{
    // One runner serves every section below, so project time runs on from section to section.
    AudioRunner runner (instance);
    std::vector<float> input[2];
    std::vector<float> output[2];

    // Every amount at 0 (Gate B is the only one that starts above 0): the chain
    // must hand the audio back untouched.
    {
        Ref<host::ParameterChanges> changes (new host::ParameterChanges());
        setParameter (instance, *changes.get(), gateIndex, 0.0);
        fillNoise (input, 48000, 0.5f, 0x1234567u);
        const bool ran = runner.run (input, output, changes.get());
        checks.check (ran, "process: one second of noise with every amount at 0");
        const auto differences = countDifferences (input, output);
        // A difference count taken after a failed run would compare marker-filled output, so the
        // check also needs ran.
        checks.check (ran && differences == 0, "every amount at 0: output equals input bit for bit",
                      format ("%zu of %zu samples differ", differences, input[0].size() * 2));
    }

    // Quiet noise at -90 dBFS RMS: far below the default Gate B threshold (about -49 dB).
    const float quietAmplitude = (float) (std::pow (10.0, -90.0 / 20.0) * std::sqrt (3.0));

    // The host's own bypass engaged, Gate B back at its default: audio unchanged.
    {
        Ref<host::ParameterChanges> changes (new host::ParameterChanges());
        setParameter (instance, *changes.get(), gateIndex, 0.35);
        // Both changes travel in the same first block.
        setParameter (instance, *changes.get(), hostBypassIndex, 1.0);
        fillNoise (input, 48000, quietAmplitude, 0x2345678u);
        const bool ran = runner.run (input, output, changes.get());
        const auto differences = countDifferences (input, output);
        checks.check (ran && differences == 0, "host bypass engaged: quiet noise passes bit for bit",
                      format ("%zu samples differ", differences));
    }

    // Host bypass released: the default Gate B closes on the quiet noise.
    {
        Ref<host::ParameterChanges> changes (new host::ParameterChanges());
        setParameter (instance, *changes.get(), hostBypassIndex, 0.0);
        // 96000 samples are two seconds. The measured range, from sample 72000 to the end, begins
        // after 1.5 s of settling.
        fillNoise (input, 96000, quietAmplitude, 0x3456789u);
        const bool ran = runner.run (input, output, changes.get());
        const size_t from = 72000; // the last half second
        // Only the left channel is measured.
        const double inDb = toDb (rmsOf (input[0], from, input[0].size()));
        const double outDb = toDb (rmsOf (output[0], from, output[0].size()));
        checks.note ("quiet noise: input %.1f dBFS RMS, output %.1f dBFS RMS after 1.5 s at Gate B 0.35", inDb, outDb);
        checks.check (ran && outDb < inDb - 20.0, "default Gate B (0.35) attenuates -90 dBFS noise by more than 20 dB",
                      format ("input %.1f dB, output %.1f dB", inDb, outDb));
        bool finite = true;
        for (auto& channel : output)
            for (float sample : channel)
                finite &= std::isfinite (sample) && sample != 12345.0f;
        checks.check (finite, "output fully written and finite");
    }
}

// After its first blocks, the module's audio thread allocates, frees and waits for
// nothing, with every stage working (a noise profile restored as a project saved
// after learning holds it) and with the host's bypass. The wrapper's callback lock,
// which the framework takes around every block by its design, is counted and shown.
void checkAudioThreadCalls (Instance& instance, bool importsCounted)
{
    // The section is skipped rather than passed when the count cannot see the module's
    // allocations.
    if (! importsCounted)
    {
        checks.skip ("audio thread", "the module's allocation imports could not be counted");
        return;
    }

    long savingAllocations = 0;
    std::vector<char> saved;
    {
        host::ScopedImportCounting counting;
        saved = host::savedComponentState (instance);
        // The counts are read inside the scope, before its destructor stops counting.
        savingAllocations = counting.counts().allocations;
    }
    // Saving a state builds text and buffers inside the module: a count that sees
    // none of that would pass everything below.
    checks.check (savingAllocations > 0, "audio thread: the count sees the module's own allocations",
                  format ("%ld while saving the state", savingAllocations));

    // A flat profile of 1.0 in every bin, as many values as stateWithNoiseProfile requires.
    const std::vector<float> profile ((size_t) hosted::noiseProfileBins, 1.0f);
    const auto state = hosted::stateWithNoiseProfile (saved, profile);
    // An empty state short-circuits, and then no restore is attempted.
    checks.check (! state.empty() && host::restoreComponentState (instance, state), "audio thread: a noise profile restored");

    struct Setting
    {
        const char* name;
        std::vector<std::pair<int, double>> values;
    };
    const Setting settings[] = {
        { "every stage working", { { gateIndex, 0.5 }, { hissIndex, 1.0 }, { tightIndex, 0.5 }, { decimatorIndex, 0.5 },
                                   { tailIndex, 1.0 }, { tailLengthIndex, 0.5 }, { ownBypassIndex, 0.0 }, { hostBypassIndex, 0.0 } } },
        { "host bypass", { { hostBypassIndex, 1.0 } } },
    };
    // 200 blocks of 512 are 102400 samples, about 2.1 s at 48 kHz.
    constexpr size_t countedBlocks = 200;

    AudioRunner runner (instance);
    std::vector<float> input[2];
    std::vector<float> output[2];
    for (const auto& setting : settings)
    {
        Ref<host::ParameterChanges> changes (new host::ParameterChanges());
        for (const auto& [index, value] : setting.values)
            setParameter (instance, *changes.get(), index, value);
        fillNoise (input, 48000, 0.1f, 0x5678901u);
        // One unmeasured second carries the changes, so set-up work on the first blocks stays
        // outside the count.
        const bool settled = runner.run (input, output, changes.get());

        fillNoise (input, countedBlocks * blockSize, 0.1f, 0x6789012u);
        host::ImportCounts counts;
        bool ran = false;
        {
            host::ScopedImportCounting counting;
            // The runner's own empty change list is allocated by the host, not through the
            // module's imports, so it is not counted.
            ran = runner.run (input, output, nullptr);
            counts = counting.counts();
        }
        checks.note ("%s: %ld allocations, %ld frees, %ld waits, %ld lock entries in %zu blocks", setting.name,
                     counts.allocations, counts.frees, counts.waits, counts.lockEntries, countedBlocks);
        // Lock entries are only noted. Allocations, frees and waits must all be zero.
        checks.check (settled && ran && counts.allocations == 0 && counts.frees == 0 && counts.waits == 0,
                      std::string ("audio thread, ") + setting.name + ": no allocation, free or wait",
                      format ("%ld allocations, %ld frees, %ld waits", counts.allocations, counts.frees, counts.waits));
    }

    Ref<host::ParameterChanges> changes (new host::ParameterChanges());
    // Releases the host bypass the last setting left on, so the editor section processes normally.
    setParameter (instance, *changes.get(), hostBypassIndex, 0.0);
    fillNoise (input, blockSize, 0.1f, 0x7890123u);
    runner.run (input, output, changes.get());
}

void checkState (IPluginFactory* factory, const TUID componentCid, Vst::IHostApplication* hostApp, Instance& source)
{
    // Values off every default, each on its parameter's step.
    const std::pair<int, double> values[] = {
        { gateIndex, 0.2 }, { hissIndex, 0.3 }, { tightIndex, 0.4 }, { decimatorIndex, 0.5 },
        { tailIndex, 1.0 }, { tailLengthIndex, 0.5 }, { ownBypassIndex, 1.0 }
    };

    Ref<host::ParameterChanges> changes (new host::ParameterChanges());
    for (const auto& [index, value] : values)
        setParameter (source, *changes.get(), index, value);
    AudioRunner runner (source);
    std::vector<float> input[2];
    std::vector<float> output[2];
    fillNoise (input, blockSize, 0.1f, 0x4567890u);
    // The single block carries every change to the processor.
    checks.check (runner.run (input, output, changes.get()), "state: values sent to the first instance");

    std::vector<double> sourceValues;
    for (const auto& entry : values)
        sourceValues.push_back (source.controller->getParamNormalized (source.idOf (entry.first)));

    Ref<host::MemoryStream> saved (new host::MemoryStream());
    // A state of no bytes counts as not saved.
    const bool gotState = source.component->getState (saved.get()) == kResultOk && ! saved->bytes().empty();
    checks.check (gotState, "state: component state saved", format ("%zu bytes", saved->bytes().size()));
    if (! gotState)
        return;

    Instance restored;
    // report is false, so the second instance's set-up steps print only on failure.
    if (! createInstance (factory, componentCid, hostApp, restored, "second instance", false))
        return;

    // Rewound before each reader, since the stream position may be at its end after writing or
    // reading.
    saved->rewind();
    const bool setOk = restored.component->setState (saved.get()) == kResultOk;
    checks.check (setOk, "state: component state restored into a second instance");
    // The controller may take the component state or leave it (kNotImplemented) and
    // read the values from the shared processor; it must not refuse it.
    saved->rewind();
    const auto controllerResult = restored.controller->setComponentState (saved.get());
    checks.check (controllerResult == kResultOk || controllerResult == kNotImplemented,
                  "state: the second controller accepts the component state", format ("result %d", (int) controllerResult));

    bool same = true;
    std::string detail;
    for (size_t i = 0; i < sourceValues.size(); ++i)
    {
        const auto index = values[i].first;
        const double value = restored.controller->getParamNormalized (restored.idOf (index));
        // Each value must match both the source instance and the value sent, which catches a
        // change in both instances alike.
        if (std::abs (value - sourceValues[i]) > 1e-6 || std::abs (value - values[i].second) > 1e-5)
        {
            same = false;
            // expectedParameterTitles is indexed by ParamIndex, so the detail names the parameter.
            detail += format ("%s %.6f (saved %.6f); ", expectedParameterTitles[index], value, sourceValues[i]);
        }
    }
    checks.check (same, "state: the second instance reports the same parameter values", detail);

    Ref<host::MemoryStream> resaved (new host::MemoryStream());
    const bool resavedOk = restored.component->getState (resaved.get()) == kResultOk;
    checks.check (resavedOk && resaved->bytes() == saved->bytes(), "state: saving the restored instance gives the same bytes",
                  format ("%zu vs %zu bytes", resaved->bytes().size(), saved->bytes().size()));

    // A state that cannot be read leaves the instance as it was.
    Ref<host::MemoryStream> garbage (new host::MemoryStream());
    {
        // A fixed seed gives the same 300 bytes on every run.
        host::Noise noise (0x5678901u);
        std::vector<char> bytes (300);
        for (auto& b : bytes)
            b = (char) (noise.next (127.0f));
        garbage->write (bytes.data(), (int32) bytes.size(), nullptr);
        garbage->rewind();
    }
    // The result is ignored. Only the instance's state afterwards is judged.
    restored.component->setState (garbage.get());
    bool unchanged = true;
    for (size_t i = 0; i < sourceValues.size(); ++i)
    {
        // The controller side mirrors the processor's parameters.
        unchanged &= std::abs (restored.controller->getParamNormalized (restored.idOf (values[i].first)) - sourceValues[i]) < 1e-6;
    }
    Ref<host::MemoryStream> afterGarbage (new host::MemoryStream());
    restored.component->getState (afterGarbage.get());
    // Both the controller's values and a fresh save must match what was there before the bytes
    // were offered.
    checks.check (unchanged && afterGarbage->bytes() == saved->bytes(), "state: unreadable bytes leave the instance unchanged");

    shutDown (restored);
}

void checkEditor (Instance& instance, bool logBuiltIn)
{
    const std::wstring logPath = diagnosticLogPath();
    // The size is taken before the view exists, so only lines that this view causes are read
    // later. A missing log counts as size 0.
    const long logSizeBefore = fileSize (logPath);

    IPlugView* rawView = instance.controller->createView (Vst::ViewType::kEditor);
    Ref<IPlugView> view (rawView);
    if (! checks.check ((bool) view, "editor view created"))
        return;
    checks.check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "editor view supports HWND");

    ViewRect size {};
    const bool sized = view->getSize (&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0;
    checks.check (sized, "editor view reports a size", format ("%d x %d", size.getWidth(), size.getHeight()));
    if (sized)
        checks.note ("editor size %d x %d", size.getWidth(), size.getHeight());

    // If getSize failed, the zero sizes become the 100 x 100 minimum.
    HWND window = createHostWindow (size.getWidth(), size.getHeight());
    if (! checks.check (window != nullptr, "host window created", format ("error %lu", GetLastError())))
        return;

    const bool attached = view->attached (window, kPlatformTypeHWND) == kResultOk;
    checks.check (attached, "editor view attached to the host window");

    // As in a DAW, audio keeps running on its own thread while the editor is open
    // (its timer polls the meters the audio thread writes).
    std::atomic<bool> stopAudio { false };
    std::atomic<int> audioBlocks { 0 };
    std::atomic<bool> audioFailed { false };
    // The lambda captures by reference. join below comes before these locals leave scope.
    std::thread audioThread ([&]
    {
        AudioRunner runner (instance);
        std::vector<float> input[2];
        std::vector<float> output[2];
        fillNoise (input, blockSize, 0.3f, 0x6789012u);
        // Each pass processes one block of 512 and then sleeps 5 ms.
        while (! stopAudio.load())
        {
            if (! runner.run (input, output, nullptr))
                audioFailed = true;
            ++audioBlocks;
            Sleep (5);
        }
    });
    // Pumping messages on this thread keeps the editor's timer and painting running for 1.5 s
    // while audio runs.
    pumpMessages (1500);
    stopAudio = true;
    audioThread.join();
    // More than 10 blocks in 1.5 s shows that audio was not blocked while the editor was open.
    checks.check (! audioFailed && audioBlocks.load() > 10, "audio thread processed while the editor was open",
                  format ("%d blocks%s", audioBlocks.load(), audioFailed ? ", a process call failed" : ""));
    int children = 0;
    EnumChildWindows (window, countChild, reinterpret_cast<LPARAM> (&children));
    checks.check (children > 0, "the editor shows inside the host window", format ("%d child windows", children));

    checks.check (view->removed() == kResultOk, "editor view removed");
    // Lets the messages that removal posts be handled before the second removal.
    pumpMessages (200);
    // A second removal without an attach in between: harmless, and logged as such.
    view->removed();
    // The view is released before its parent window is destroyed.
    view.reset();
    DestroyWindow (window);
    pumpMessages (200);

    // The editor-view diagnostic log.
    if (! logBuiltIn)
    {
        checks.skip ("diagnostic log lines", "the module carries no IPLUGVIEW_DIAG text (the editor-view log is not built in yet)");
        return;
    }
    if (! checks.check (! logPath.empty(), "roaming application-data folder found"))
        return;
    checks.note ("log file %s", host::narrow (logPath).c_str());
    // Reads only the bytes appended since logSizeBefore.
    const std::string written = readFileFrom (logPath, logSizeBefore);
    bool allCrLf = false;
    const auto lines = splitCrLfLines (written, allCrLf);
    checks.check (lines.size() == 3, "log: three lines appended (attach, remove, second remove)",
                  format ("%zu lines", lines.size()));
    checks.check (! written.empty() && allCrLf, "log: every line ends in CR LF");

    // The handle is printed in lowercase hex without leading zeros, the form the log line is
    // compared against.
    const std::string parentHex = format ("%llx", (unsigned long long) reinterpret_cast<uintptr_t> (window));
    const std::string attachedText = " | IPLUGVIEW_DIAG attached parent=0x" + parentHex;
    const std::string removedText = " | IPLUGVIEW_DIAG removed hasComponent=1";
    const std::string removedAgainText = " | IPLUGVIEW_DIAG removed hasComponent=0";
    // The size tests come before each index, so a short log fails the check instead of reading
    // past the end.
    checks.check (lines.size() > 0 && isTimestampedLine (lines[0], attachedText), "log: attach line with the parent window",
                  lines.size() > 0 ? got (lines[0]) + ", wanted <timestamp>" + attachedText : "no line");
    checks.check (lines.size() > 1 && isTimestampedLine (lines[1], removedText), "log: remove line with hasComponent=1",
                  lines.size() > 1 ? got (lines[1]) : "no line");
    checks.check (lines.size() > 2 && isTimestampedLine (lines[2], removedAgainText), "log: second remove line with hasComponent=0",
                  lines.size() > 2 ? got (lines[2]) : "no line");
}

LONG WINAPI reportCrash (EXCEPTION_POINTERS* info)
{
    // Prints a FAIL line, adds it to the tallies, prints the summary and exits with 2, the code
    // bad usage gives, rather than the 1 of failed checks.
    std::printf ("FAIL - the host crashed (exception 0x%08lx at %p)\n",
                 info != nullptr ? (unsigned long) info->ExceptionRecord->ExceptionCode : 0ul,
                 info != nullptr ? info->ExceptionRecord->ExceptionAddress : nullptr);
    ++checks.failed;
    checks.finish();
    ExitProcess (2);
}
} // namespace

//==============================================================================
int wmain (int argc, wchar_t** argv)
{
    // Installed first, so a crash anywhere, including inside the module, still ends with a
    // summary.
    SetUnhandledExceptionFilter (reportCrash);
    // Suppresses Windows error dialogs, so an unattended run cannot hang waiting on one.
    SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: quorvane-wine-host <Quorvane.vst3 bundle or module>\n");
        return 2;
    }

    // A bundle folder is turned into the module file inside it.
    const std::wstring modulePath = host::moduleFileOf (argv[1]);
    std::printf ("module: %s\n", host::narrow (modulePath).c_str());
    std::printf ("process id: %lu\n", (unsigned long) GetCurrentProcessId());
    if (! checks.check (GetFileAttributesW (modulePath.c_str()) != INVALID_FILE_ATTRIBUTES, "module file found"))
        return checks.finish();

    checkVersionResource (modulePath);
    // The binary is searched before loading. The result decides whether the log lines are checked.
    const bool logBuiltIn = host::fileContains (modulePath, "IPLUGVIEW_DIAG");

    HMODULE module = LoadLibraryW (modulePath.c_str());
    if (! checks.check (module != nullptr, "module loaded (LoadLibrary)", format ("error %lu", GetLastError())))
        return checks.finish();

    std::string uncounted;
    // Imports are patched right after loading and before InitDll, so every later call through them
    // passes the counting forwards.
    const int countedImports = host::countModuleImports (module, uncounted);
    checks.note ("%d of the module's imports counted on the audio thread%s%s", countedImports,
                 uncounted.empty() ? "" : "; not imported: ", uncounted.c_str());
    // "malloc" also matches "_aligned_malloc", so missing either one skips the audio-thread
    // section, while missing calloc or free does not.
    const bool importsCounted = uncounted.find ("malloc") == std::string::npos;

    using InitFn = bool (*)();
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (PLUGIN_API*)();
    // The cast goes through void* to turn GetProcAddress's generic pointer into the typed one.
    auto initDll = reinterpret_cast<InitFn> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    auto exitDll = reinterpret_cast<ExitFn> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    auto getFactory = reinterpret_cast<FactoryFn> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    checks.check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "exports InitDll, ExitDll, GetPluginFactory");
    if (initDll == nullptr || exitDll == nullptr || getFactory == nullptr)
        return checks.finish();

    // A false result is counted, but the run goes on.
    checks.check (initDll(), "InitDll returns true");

    {
        // The factory reference lives in this inner scope, so it is released before ExitDll.
        Ref<IPluginFactory> factory (getFactory());
        if (checks.check ((bool) factory, "GetPluginFactory returns a factory"))
        {
            checkFactory (factory.get());

            Ref<host::HostApplication> hostApp (new host::HostApplication ("Quorvane Wine Host"));
            TUID componentCid;
            // The component is created from the expected ID, so a wrong ID makes creation fail.
            expectedComponentCid.toTUID (componentCid);

            Instance instance;
            if (createInstance (factory.get(), componentCid, hostApp.get(), instance, "instance", true))
            {
                checkBusesAndLayouts (instance);
                checkParameters (instance);
                // The audio sections need an active instance with all eight parameters. The editor
                // section runs either way.
                if (activate (instance, "instance", true) && (int) instance.parameters.size() == numExpectedParameters)
                {
                    checkAudio (instance);
                    checkState (factory.get(), componentCid, hostApp.get(), instance);
                    // Runs after checkState, so the noise-profile state it restores is not in the
                    // state saved there.
                    checkAudioThreadCalls (instance, importsCounted);
                }
                checkEditor (instance, logBuiltIn);
            }
            // Called even after a failed creation, since shutDown undoes only the stages the flags
            // record.
            shutDown (instance);
        }
    }

    checks.check (exitDll(), "ExitDll returns true");
    // ExitDll runs before the library is unloaded.
    FreeLibrary (module);
    return checks.finish();
}
