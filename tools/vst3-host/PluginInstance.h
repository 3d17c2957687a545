#pragma once

// One plug-in instance as a DAW sets it up: component and its processor, a separate
// edit controller, both connected, the component's state handed to the controller;
// then stereo buses, processing set up and started; torn down in reverse.

#include "HostObjects.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <functional>
#include <string>
#include <vector>

namespace host
{
struct PluginInstance
{
    Ref<Vst::IComponent> component;
    Ref<Vst::IAudioProcessor> processor;
    Ref<Vst::IEditController> controller;
    Ref<Vst::IConnectionPoint> componentPoint;
    Ref<Vst::IConnectionPoint> controllerPoint;
    Ref<ComponentHandler> handler { new ComponentHandler() };
    FUID controllerClass;   // as the component names it; empty when it names none
    bool active = false;
    bool processing = false;
    bool controllerIsComponent = false;
    bool connected = false;
    bool initialised = false;
    bool controllerInitialised = false;

    std::vector<Vst::ParameterInfo> parameters;

    Vst::ParamID idOf (int index) const { return parameters[(size_t) index].id; }
};

// Hears whether each set-up step worked, under the step's name, and answers whether
// to go on (a host that reports passes `ok` back; one that throws never returns).
using StepReport = std::function<bool (bool ok, const std::string& step)>;

// Creates, initialises and connects `instance`, hands the controller the
// component's state and reads the parameter list. False when a step stopped it.
bool createInstance (IPluginFactory& factory, const TUID componentCid, Vst::IHostApplication& hostApp,
                     PluginInstance& instance, const StepReport& step);

// Stereo in and out, both buses on, processing set up for 32-bit samples at the
// given rate and largest block, set active, processing started.
bool activate (PluginInstance& instance, double sampleRate, int blockSize, const StepReport& step);

// The component's current state, given to the controller as a DAW does after
// connecting and after restoring a project.
void handComponentStateToController (PluginInstance& instance);

void shutDown (PluginInstance& instance);

// The factory's first audio effect class (the component) into `cid`; false when it
// lists none.
bool findComponentClass (IPluginFactory& factory, TUID cid);

// The plug-in's own parameter of that title, or null. The host bypass is passed over:
// the plug-in's own bypass has the same title.
const Vst::ParameterInfo* parameterTitled (const PluginInstance& instance, const char* title);

// The parameter flagged as the host's bypass, or null.
const Vst::ParameterInfo* hostBypassParameter (const PluginInstance& instance);

// The component's saved state; empty when it saves none.
std::vector<char> savedComponentState (PluginInstance& instance);

// A DAW restoring a project: the component's state, then the controller's. False
// when the component refuses the bytes.
bool restoreComponentState (PluginInstance& instance, const std::vector<char>& bytes);
} // namespace host
