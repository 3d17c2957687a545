#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// A folder of the system's temporary folder that no other test process shares.
// ctest runs test cases as separate processes in parallel, so a name that is merely
// "not there yet" (getNonexistentChildFile) can be picked by two processes at once.
inline juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toString());
}

// Points HOME at a folder of the test for its lifetime, so the application-data
// folder (~/.config here), the VST3 folder and the diagnostic log in them belong to
// the test and never to the real user.
class ScopedTestHome
{
public:
    explicit ScopedTestHome (const juce::File& home)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        home.createDirectory();
        setHome (home.getFullPathName().toRawUTF8());
    }

    ~ScopedTestHome()
    {
        setHome (previous ? previous->c_str() : nullptr);
    }

    // The real user's HOME, for checks that nothing was written there.
    const std::optional<std::string>& previousHome() const noexcept { return previous; }

    ScopedTestHome (const ScopedTestHome&) = delete;
    ScopedTestHome& operator= (const ScopedTestHome&) = delete;

private:
    // nullptr removes the variable.
    static void setHome (const char* value)
    {
#if defined (_WIN32)
        ::_putenv_s ("HOME", value != nullptr ? value : "");
#else
        if (value != nullptr)
            ::setenv ("HOME", value, 1);
        else
            ::unsetenv ("HOME");
#endif
    }

    std::optional<std::string> previous;
};
