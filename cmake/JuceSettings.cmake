# The one place where the framework's configuration is set. Every JUCE target of the
# project (the plug-in, the test hosts, the tools) links this interface target.
add_library(quorvane_juce_settings INTERFACE)
add_library(quorvane::juce_settings ALIAS quorvane_juce_settings)

target_compile_definitions(quorvane_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # The class information reports this SDK version string; the SDK copy inside
    # Debian's JUCE guards its own definition, so this one takes its place.
    "kVstVersionString=\"VST 3.8.0\"")
