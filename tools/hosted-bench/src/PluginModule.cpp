/*
 * Resolves a bundle folder to its platform's module file, loads it, checks that it exports both
 * the entry function and GetPluginFactory, enters it, then takes the factory. Every failure in the
 * constructor calls unload and then throws. The destructor does not run after a constructor
 * throws, so this cleanup is needed. The handle, the entered flag and the factory are shared with
 * unload. Unload releases the factory, exits the module only if it was entered, then unloads the
 * library, so each step undoes only what was done.
 */
#include "PluginModule.h"

#ifdef _WIN32
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <sys/stat.h>
#endif

namespace hosted
{
namespace
{
using FactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*) ();

// A missing path counts as no folder.
bool isFolder (const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA (path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
#endif
}

// <name>.vst3/Contents/<architecture>/<module>; a module file stays as it is.
std::string moduleInside (const std::string& bundleOrModule)
{
    // A path that is not a folder, including one that does not exist, is taken as the module file
    // itself.
    if (! isFolder (bundleOrModule))
        return bundleOrModule;

    std::string bundle = bundleOrModule;
    // Trailing separators are stripped so the last component is the bundle's name:
    // "/x/Quorvane.vst3/" gives the name "Quorvane.vst3".
    while (! bundle.empty() && (bundle.back() == '/' || bundle.back() == '\\'))
        bundle.pop_back();
    const auto slash = bundle.find_last_of ("/\\");
    const std::string name = slash == std::string::npos ? bundle : bundle.substr (slash + 1);
#ifdef _WIN32
    return bundle + "\\Contents\\x86_64-win\\" + name;
#else
    // "/x/Quorvane.vst3" becomes "/x/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so". Without
    // ".vst3" in the name, rfind gives npos and the whole name is kept, so "Foo" becomes "Foo.so".
    const auto dot = name.rfind (".vst3");
    return bundle + "/Contents/x86_64-linux/" + name.substr (0, dot) + ".so";
#endif
}

[[noreturn]] void fail (const std::string& what) { throw std::runtime_error (what); }
} // namespace

PluginModule::PluginModule (const std::string& bundleOrModule) : modulePath (moduleInside (bundleOrModule))
{
#ifdef _WIN32
    // The first call, without a buffer, returns the length including the terminator. The second
    // call fills the string sized to that length.
    std::wstring widePath ((size_t) MultiByteToWideChar (CP_UTF8, 0, modulePath.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, modulePath.c_str(), -1, widePath.data(), (int) widePath.size());
    HMODULE module = LoadLibraryW (widePath.c_str());
    if (module == nullptr)
        fail ("LoadLibraryW failed for " + modulePath + " (error " + std::to_string (GetLastError()) + ")");
    handle = module;
    const auto symbol = [module] (const char* name) { return reinterpret_cast<void*> (GetProcAddress (module, name)); };
    using EnterFunction = bool (PLUGIN_API*) ();
    const auto enterWith = reinterpret_cast<EnterFunction> (symbol ("InitDll"));
    const auto enter = [enterWith] { return enterWith(); };
    const char* enterName = "InitDll";
#else
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than in
    // the middle of a call.
    handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        fail ("dlopen failed: " + std::string (dlerror()));
    void* const module = handle;
    const auto symbol = [module] (const char* name) { return dlsym (module, name); };
    using EnterFunction = bool (PLUGIN_API*) (void*);
    const auto enterWith = reinterpret_cast<EnterFunction> (symbol ("ModuleEntry"));
    const auto enter = [enterWith, module] { return enterWith (module); };
    const char* enterName = "ModuleEntry";
#endif
    // Both exports are checked before entering, so a module without one of them is unloaded
    // without ever being entered.
    if (enterWith == nullptr)
    {
        unload();
        fail (std::string ("the module exports no ") + enterName);
    }
    const auto getFactory = reinterpret_cast<FactoryFunction> (symbol ("GetPluginFactory"));
    if (getFactory == nullptr)
    {
        unload();
        fail ("the module exports no GetPluginFactory");
    }
    if (! enter())
    {
        unload();
        fail (std::string (enterName) + " returned false");
    }
    // Set before the factory call, so that unload after a missing factory still calls the exit
    // function.
    entered = true;
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
    {
        unload();
        fail ("GetPluginFactory returned no factory");
    }
}

PluginModule::~PluginModule() { unload(); }

void PluginModule::unload()
{
    // The factory is released before exit and unloading, while its code is still loaded. Resetting
    // every field makes repeated calls harmless.
    if (pluginFactory != nullptr)
        pluginFactory->release();
    pluginFactory = nullptr;
    if (handle == nullptr)
        return;
#ifdef _WIN32
    auto* module = static_cast<HMODULE> (handle);
    using ExitFunction = bool (PLUGIN_API*) ();
    if (entered)
        if (auto exitDll = reinterpret_cast<ExitFunction> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll"))))
            exitDll();
    FreeLibrary (module);
#else
    using ExitFunction = bool (PLUGIN_API*) ();
    if (entered)
        if (auto moduleExit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit")))
            moduleExit();
    dlclose (handle);
#endif
    handle = nullptr;
    entered = false;
}
} // namespace hosted
