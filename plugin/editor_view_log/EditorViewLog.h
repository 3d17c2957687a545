#pragma once

#include <juce_core/juce_core.h>

// The diagnostic line that the framework's VST3 editor view appends, as the first thing
// its attached and removed calls do, to one log file per host process:
//   <application data>/Kestrelway/logs/proxy_<process id>.log
// Each line is "<local time %Y-%m-%d %H:%M:%S><text>\r\n", where text is one of
//   " | IPLUGVIEW_DIAG attached parent=0x<parent handle in lower-case hex>"
//   " | IPLUGVIEW_DIAG removed hasComponent=<1|0>"
// The build compiles the framework's VST3 wrapper with the two calls inserted (see
// EditorViewPatch.cmake); nothing else in the view changes.

// The folder and file the lines go to, formed afresh on every call.
juce::File editorViewLogFolder();
juce::File editorViewLogFile();

// The text after the timestamp for each call site.
juce::String editorViewAttachedText (const void* parent);
juce::String editorViewRemovedText (bool hasComponent);

// A whole line, line end included.
juce::String makeEditorViewDiagLine (juce::Time time, const juce::String& text);

// Appends timestamp + text + "\r\n" to editorViewLogFile(). Every failure is silent:
// the view's own work must go on whatever happens to the log.
void appendEditorViewDiagLine (const juce::String& text) noexcept;
