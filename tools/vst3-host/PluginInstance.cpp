/*
 * Drives one plug-in instance through the VST3 lifecycle a DAW follows, and reports each stage to
 * a StepReport callback that decides whether to go on. createInstance builds the component and its
 * processor and a separate controller, connects them both ways and gives the controller the
 * component's state. activate then fixes stereo buses and starts processing. Each stage records
 * how far it got in flags on the PluginInstance, so shutDown can undo just those stages in
 * reverse, whichever step stopped the set-up. The state helpers move component state through
 * MemoryStream objects and update the controller after the component accepts new bytes.
 */
#include "PluginInstance.h"

#include <cstdio>
#include <cstring>

namespace host
{
bool createInstance (IPluginFactory& factory, const TUID componentCid, Vst::IHostApplication& hostApp,
                     PluginInstance& instance, const StepReport& step)
{
    Vst::IComponent* component = nullptr;
    const auto created = factory.createInstance (componentCid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    // The step callback both reports and decides. A false answer returns here and leaves the
    // instance partly built, for shutDown to unwind.
    if (! step (created == kResultOk && component != nullptr, "component created"))
        return false;
    // Stored before initialize, so shutDown finds the component whether or not any later step
    // succeeds.
    instance.component = Ref<Vst::IComponent> (component);

    if (! step (component->initialize (&hostApp) == kResultOk, "component initialised"))
        return false;
    // Set only after initialize succeeded, so shutDown calls terminate only on a component that
    // was initialised.
    instance.initialised = true;

    instance.processor = Ref<Vst::IAudioProcessor>::query (component);
    if (! step ((bool) instance.processor, "component offers IAudioProcessor"))
        return false;

    TUID controllerCid {};
    // A component may name no controller class. controllerClass then stays empty and the else
    // branch below queries the component itself.
    const bool hasControllerCid = component->getControllerClassId (controllerCid) == kResultOk;
    if (hasControllerCid)
        instance.controllerClass = FUID::fromTUID (controllerCid);

    Vst::IEditController* controller = nullptr;
    if (hasControllerCid
        && factory.createInstance (controllerCid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) == kResultOk
        && controller != nullptr)
    {
        instance.controller = Ref<Vst::IEditController> (controller);
        if (! step (controller->initialize (&hostApp) == kResultOk, "controller initialised"))
            return false;
        instance.controllerInitialised = true;
    }
    else
    {
        // This finds a component that implements IEditController itself. The step below still
        // fails that case, because this host needs a controller that is a separate object.
        instance.controller = Ref<Vst::IEditController>::query (component);
        instance.controllerIsComponent = (bool) instance.controller;
    }
    if (! step ((bool) instance.controller && ! instance.controllerIsComponent, "controller created as its own object"))
        return false;

    // The host's handler receives the edits the controller reports. shutDown clears it again
    // before terminate.
    instance.controller->setComponentHandler (instance.handler.get());

    instance.componentPoint = Ref<Vst::IConnectionPoint>::query (component);
    instance.controllerPoint = Ref<Vst::IConnectionPoint>::query (instance.controller.get());
    if (! step (instance.componentPoint && instance.controllerPoint, "component and controller offer IConnectionPoint"))
        return false;

    // Each side connects to the other. The && skips the second connect when the first one fails.
    const bool connected = instance.componentPoint->connect (instance.controllerPoint.get()) == kResultOk
                        && instance.controllerPoint->connect (instance.componentPoint.get()) == kResultOk;
    instance.connected = connected;
    if (! step (connected, "component and controller connected"))
        return false;

    // This follows connecting, so the controller holds the component's values before the parameter
    // list is read.
    handComponentStateToController (instance);

    // Entries whose info cannot be read are dropped. The list may then be shorter than count, and
    // a list index need not equal the controller's own index.
    const int count = instance.controller->getParameterCount();
    instance.parameters.clear();
    for (int i = 0; i < count; ++i)
    {
        Vst::ParameterInfo info {};
        if (instance.controller->getParameterInfo (i, info) == kResultOk)
            instance.parameters.push_back (info);
    }
    return true;
}

bool activate (PluginInstance& instance, double sampleRate, int blockSize, const StepReport& step)
{
    // Precondition: createInstance succeeded, so component and processor are both set.
    auto& component = *instance.component.get();
    auto& processor = *instance.processor.get();

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // One stereo arrangement serves as both the single input bus and the single output bus.
    if (! step (processor.setBusArrangements (&stereo, 1, &stereo, 1) == kResultTrue, "stereo in, stereo out accepted"))
        return false;

    const bool busesActive = component.activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
                          && component.activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk;
    if (! step (busesActive, "audio buses activated"))
        return false;

    // Fields in order: process mode, sample size, largest block in samples, sample rate.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    char setupName[96];
    // For example, 48000 and 512 give "processing set up (48 kHz, 512, 32-bit)". snprintf
    // truncates anything longer than the buffer.
    std::snprintf (setupName, sizeof (setupName), "processing set up (%g kHz, %d, 32-bit)", sampleRate / 1000.0, blockSize);
    if (! step (processor.setupProcessing (setup) == kResultOk, setupName))
        return false;
    if (! step (component.setActive (true) == kResultOk, "set active"))
        return false;
    // Set before setProcessing, so a failure there still lets shutDown call setActive(false).
    instance.active = true;
    const auto processingResult = processor.setProcessing (true);
    // kNotImplemented counts as started, because a plug-in may leave setProcessing unimplemented.
    if (! step (processingResult == kResultOk || processingResult == kNotImplemented, "processing started"))
        return false;
    instance.processing = true;
    return true;
}

void handComponentStateToController (PluginInstance& instance)
{
    // The fresh stream is rewound after getState writes it, so the controller reads from the first
    // byte. A component that saves nothing leaves the controller untouched.
    Ref<MemoryStream> state (new MemoryStream());
    if (instance.component->getState (state.get()) == kResultOk)
    {
        state->rewind();
        instance.controller->setComponentState (state.get());
    }
}

void shutDown (PluginInstance& instance)
{
    // With no component, creation stopped at its first step and no later flag can be set.
    if (! instance.component)
        return;
    // Teardown runs in reverse of set-up: stop processing, deactivate, disconnect, unhook the
    // handler, terminate the controller and then the component, and finally release every
    // reference.
    if (instance.processing)
        instance.processor->setProcessing (false);
    if (instance.active)
        instance.component->setActive (false);
    if (instance.connected)
    {
        instance.componentPoint->disconnect (instance.controllerPoint.get());
        instance.controllerPoint->disconnect (instance.componentPoint.get());
    }
    if (instance.controller)
        instance.controller->setComponentHandler (nullptr);
    if (instance.controllerInitialised)
        instance.controller->terminate();
    if (instance.initialised)
        instance.component->terminate();
    instance.componentPoint.reset();
    instance.controllerPoint.reset();
    instance.controller.reset();
    instance.processor.reset();
    instance.component.reset();
    instance.active = instance.processing = instance.connected = false;
}
bool findComponentClass (IPluginFactory& factory, TUID cid)
{
    // The first class in factory order with the audio effect category wins. The controller class
    // is passed over by its category.
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (cid, info.cid, sizeof (TUID));
            return true;
        }
    }
    return false;
}

const Vst::ParameterInfo* parameterTitled (const PluginInstance& instance, const char* title)
{
    // Titles are compared after conversion to ASCII, and the first match in list order is
    // returned.
    for (const auto& info : instance.parameters)
        if (toAscii (info.title) == title && (info.flags & Vst::ParameterInfo::kIsBypass) == 0)
            return &info;
    return nullptr;
}

const Vst::ParameterInfo* hostBypassParameter (const PluginInstance& instance)
{
    for (const auto& info : instance.parameters)
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return &info;
    return nullptr;
}

std::vector<char> savedComponentState (PluginInstance& instance)
{
    Ref<MemoryStream> stream (new MemoryStream());
    // A failed getState and a state of no bytes both give an empty vector, so callers cannot tell
    // them apart.
    if (instance.component->getState (stream.get()) != kResultOk)
        return {};
    return stream->bytes();
}

bool restoreComponentState (PluginInstance& instance, const std::vector<char>& bytes)
{
    Ref<MemoryStream> stream (new MemoryStream());
    int32 written = 0;
    stream->write (const_cast<char*> (bytes.data()), (int32) bytes.size(), &written);
    stream->rewind();
    // The controller receives the component's state only when the component accepts the bytes.
    if (instance.component->setState (stream.get()) != kResultOk)
        return false;
    handComponentStateToController (instance);
    return true;
}
} // namespace host
