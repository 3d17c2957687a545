#include "EditorViewLog.h"

#include "platform/PlatformFolders.h"

juce::File editorViewLogFolder()
{
    return PlatformFolders::roamingAppDataFolder().getChildFile ("Kestrelway").getChildFile ("logs");
}

juce::File editorViewLogFile()
{
    return editorViewLogFolder().getChildFile ("proxy_" + juce::String (PlatformFolders::currentProcessId()) + ".log");
}

juce::String editorViewAttachedText (const void* parent)
{
    // The handle as an unsigned 64-bit number: lower-case digits, no leading zeros.
    const auto handle = static_cast<juce::uint64> (reinterpret_cast<juce::pointer_sized_uint> (parent));
    return " | IPLUGVIEW_DIAG attached parent=0x" + juce::String::toHexString (handle);
}

juce::String editorViewRemovedText (bool hasComponent)
{
    return juce::String (" | IPLUGVIEW_DIAG removed hasComponent=") + (hasComponent ? "1" : "0");
}

juce::String makeEditorViewDiagLine (juce::Time time, const juce::String& text)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S") + text + "\r\n";
}

void appendEditorViewDiagLine (const juce::String& text) noexcept
{
    try
    {
        // No state is kept between calls: the folder may appear, vanish or be blocked
        // by a file at any time, and the file is opened and closed for every line.
        const auto file = editorViewLogFile();
        file.getParentDirectory().createDirectory();

        file.appendText (makeEditorViewDiagLine (juce::Time::getCurrentTime(), text), false, false, nullptr);
    }
    catch (...)
    {
    }
}
