#pragma once

// A VST3 module loaded and entered the way hosts must on each platform: on Linux
// dlopen of Contents/x86_64-linux/<name>.so and ModuleEntry/ModuleExit, on Windows
// LoadLibraryW of Contents/x86_64-win/<name>.vst3 and InitDll/ExitDll.

#include "pluginterfaces/base/ipluginbase.h"

#include <stdexcept>
#include <string>

namespace hosted
{
class PluginModule
{
public:
    // Takes the bundle folder or the module file itself; throws std::runtime_error
    // when the module cannot be loaded or entered or gives no factory.
    explicit PluginModule (const std::string& bundleOrModule);
    ~PluginModule();

    PluginModule (const PluginModule&) = delete;
    PluginModule& operator= (const PluginModule&) = delete;

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    const std::string& path() const { return modulePath; }

private:
    std::string modulePath;
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* pluginFactory = nullptr;

    void unload();
};
} // namespace hosted
