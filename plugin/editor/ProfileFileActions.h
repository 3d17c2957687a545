#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class QuorvaneAudioProcessor;

// What happens behind the rows of the profile menu: LOAD PROFILE reads a noise-profile
// file chosen in a dialog and installs it, SAVE PROFILE writes the ready profile to a
// file chosen in a dialog, CLEAR PROFILE discards the profile. Everything here runs on
// the message thread.
//
// The editor owns the pieces (the chooser member, the menu panel) and hands them in
// through ProfileFileTarget; the file logic itself works on plain juce::File values so
// it can be driven without a dialog.
namespace ProfileFileActions
{
    inline constexpr const char* productName = "Quorvane";
    inline constexpr const char* loadDialogTitle = "Load Quorvane Noise Profile";
    inline constexpr const char* saveDialogTitle = "Save Quorvane Noise Profile";
    inline constexpr const char* profileFilePattern = "*.json";
    inline constexpr const char* defaultProfileFileName = "Quorvane Noise Profile.json";
    inline constexpr const char* profileFileExtension = "json";
    inline constexpr const char* saveFailedMessage = "Could not save the noise profile.";

    inline constexpr int loadDialogFlags = juce::FileBrowserComponent::openMode
                                         | juce::FileBrowserComponent::canSelectFiles;
    inline constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode
                                         | juce::FileBrowserComponent::canSelectFiles
                                         | juce::FileBrowserComponent::warnAboutOverwriting;

    // Large enough that a whole profile text reaches the disk in one write.
    inline constexpr size_t outputBufferSize = 16384;

    // The choices the profile menu reports.
    enum ProfileMenuChoice
    {
        loadProfileChoice = 1,
        saveProfileChoice = 2,
        clearProfileChoice = 3
    };

    // The editor's pieces that the file actions read and write.
    struct ProfileFileTarget
    {
        juce::Component& editor;                          // safe-pointer target, owner of the message box
        QuorvaneAudioProcessor& processor;                // outlives the editor
        std::unique_ptr<juce::FileChooser>& fileChooser;  // the editor's chooser member
        juce::Component* profileMenu = nullptr;           // hidden by every choice
    };

    // How a chooser is to be opened.
    struct ChooserSettings
    {
        juce::String title;
        juce::File initialFileOrDirectory;
        juce::String filePatterns;
        bool useNativeDialog = true;
        int flags = 0;
    };

    //==========================================================================
    // The menu's choice callback: hides the panel, then 1 loads, 2 saves (only while a
    // profile is ready), 3 clears; any other value does nothing more.
    void handleProfileMenuChoice (int choice, const ProfileFileTarget& target);

    // The folder every dialog starts in: "QV" in the folder VST3 hosts scan (below
    // Program Files on Windows). Not created here; the openers create it.
    juce::File defaultProfileFolder();

    ChooserSettings loadChooserSettings();
    ChooserSettings saveChooserSettings();

    // Open a dialog and store its chooser in the target's member; the chooser held
    // before is destroyed only after the new one is stored, which drops its completion.
    void openLoadProfileChooser (const ProfileFileTarget& target);
    void openSaveProfileChooser (const ProfileFileTarget& target);

    // The completions, given the file the dialog returned (an empty File when it was
    // cancelled). They do nothing once the editor is gone.
    void loadProfileFromChooser (juce::Component::SafePointer<juce::Component> editor,
                                 QuorvaneAudioProcessor& processor,
                                 const juce::File& chosen);
    void saveProfileToChooserFile (juce::Component::SafePointer<juce::Component> editor,
                                   QuorvaneAudioProcessor& processor,
                                   const juce::File& chosen);

    //==========================================================================
    // The file logic behind the completions.

    // Reads the file and hands its text to the processor's import. Returns true when the
    // profile was installed; otherwise error holds the import's message.
    bool loadProfileFile (QuorvaneAudioProcessor& processor, const juce::File& file, juce::String& error);

    // A name that ends in .json: x.json and x.JSON stay, anything else loses its last
    // extension (if any) and gets ".json".
    juce::File withProfileFileExtension (const juce::File& chosen);

    // Writes the processor's current export to the file (extension forced). False when
    // no profile is ready any more or the file could not be written in full.
    bool saveProfileFile (QuorvaneAudioProcessor& processor, const juce::File& chosen);

    // Writes text as UTF-8 without a byte-order mark, every line feed as CR LF (never
    // doubling a CR LF already there), through a hidden temporary file in the target's
    // folder. The target is replaced only when every byte was written and flushed; on
    // any failure the old target stays as it was and no temporary file is left behind.
    bool writeProfileText (const juce::File& target, const juce::String& text);

    //==========================================================================
    // The warning box: icon, title "Quorvane", the message, one "OK" button, associated
    // with the editor.
    juce::MessageBoxOptions makeProfileErrorOptions (const juce::String& message, juce::Component* associatedComponent);
    void showProfileError (juce::Component* editor, const juce::String& message);

    //==========================================================================
    // Seams for tests. Empty members mean the real behaviour: the platform's message box,
    // the chooser's own launchAsync and a FileOutputStream on the temporary file.
    struct Hooks
    {
        std::function<void (const juce::MessageBoxOptions&)> showMessageBox;
        std::function<void (juce::FileChooser&, const ChooserSettings&, std::function<void (const juce::File&)>)> launchChooser;
        std::function<std::unique_ptr<juce::FileOutputStream> (const juce::File&)> openOutputStream;
    };

    // Installs hooks for its lifetime and restores the previous ones afterwards.
    class ScopedHooks
    {
    public:
        explicit ScopedHooks (Hooks replacement);
        ~ScopedHooks();

    private:
        Hooks previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedHooks)
    };
}
