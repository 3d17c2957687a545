#include "ThreadingTests.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

#if JUCE_LINUX
namespace
{
    // Xlib ends the process on the first protocol error unless a handler is set;
    // JUCE installs one only inside a JUCEApplication.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
}
#endif

// Tests that open windows (editors, hosted plug-ins) run with a display (Xvfb in CI).
int main (int argc, char** argv)
{
   #if JUCE_LINUX
    XInitThreads();
    XSetErrorHandler (ignoreXError);
   #endif
    ::testing::InitGoogleTest (&argc, argv);
    if (int exitCode = 0; threadingtests::listWhenAsked (argc, argv, exitCode))
        return exitCode;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
