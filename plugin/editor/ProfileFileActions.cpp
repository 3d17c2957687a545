/*
 * Carries out the profile menu's load, save and clear choices for the editor. Load and save open
 * an asynchronous file dialog in a folder under the platform's VST3 folder, and the chosen file is
 * handed to an action when the dialog finishes. The dialog object is kept in the editor's
 * fileChooser member, and each callback reaches the editor only through a safe pointer, doing
 * nothing once it is gone. A save writes the exported profile to a hidden temporary file beside
 * the target and moves it into place only after a complete write; failures show a warning box.
 * Process-wide hooks, swapped in and restored by ScopedHooks, can replace stream opening, dialog
 * launching and message boxes; with empty hooks the JUCE defaults run.
 */
#include "ProfileFileActions.h"

#include "NoiseProfileJson.h"
#include "QuorvaneAudioProcessor.h"
#include "QuorvaneAudioProcessorEditor.h"
#include "platform/PlatformFolders.h"

#include <utility>

namespace ProfileFileActions
{
    namespace
    {
        Hooks& activeHooks()
        {
            // One Hooks object serves the whole process. Each of its functions is used only when
            // set, and ScopedHooks swaps the whole object.
            static Hooks hooks;
            return hooks;
        }

        // JUCE 7 has no MessageBoxOptions::makeOptionsOk; this builds the same options:
        // one button, whose empty text falls back to the translated "OK".
        juce::MessageBoxOptions makeOptionsOk (juce::MessageBoxIconType iconType,
                                               const juce::String& title,
                                               const juce::String& message,
                                               const juce::String& buttonText,
                                               juce::Component* associatedComponent)
        {
            return juce::MessageBoxOptions()
                .withIconType (iconType)
                .withTitle (title)
                .withMessage (message)
                .withButton (buttonText.isEmpty() ? TRANS ("OK") : buttonText)
                .withAssociatedComponent (associatedComponent);
        }

        std::unique_ptr<juce::FileOutputStream> openOutputStream (const juce::File& file)
        {
            // A set openOutputStream hook replaces the real file stream; otherwise a buffered
            // FileOutputStream is opened on the file.
            if (auto& open = activeHooks().openOutputStream)
                return open (file);

            return std::make_unique<juce::FileOutputStream> (file, outputBufferSize);
        }

        void launchChooser (juce::FileChooser& chooser,
                            const ChooserSettings& settings,
                            std::function<void (const juce::File&)> onFinished)
        {
            if (auto& launch = activeHooks().launchChooser)
            {
                // A set launchChooser hook takes over completely, and the default asynchronous
                // launch is skipped.
                launch (chooser, settings, std::move (onFinished));
                return;
            }

            // The launch returns at once. The callback later gets getResult(), which is an empty
            // File when the user cancels, and the actions below check for that.
            chooser.launchAsync (settings.flags,
                                 [onFinished = std::move (onFinished)] (const juce::FileChooser& finished)
                                 {
                                     onFinished (finished.getResult());
                                 });
        }

        // The member takes the new chooser first; the one it held is destroyed only
        // afterwards, so the member never holds a chooser that is being torn down.
        juce::FileChooser& storeChooser (std::unique_ptr<juce::FileChooser>& member,
                                         std::unique_ptr<juce::FileChooser> newChooser)
        {
            auto previous = std::exchange (member, std::move (newChooser));
            previous.reset();
            // The returned reference is valid only until the next storeChooser call on the same
            // member replaces the chooser.
            return *member;
        }

        std::unique_ptr<juce::FileChooser> makeChooser (const ChooserSettings& settings)
        {
            // The fifth argument turns off treating file packages as folders, and no parent
            // component is given.
            return std::make_unique<juce::FileChooser> (settings.title,
                                                        settings.initialFileOrDirectory,
                                                        settings.filePatterns,
                                                        settings.useNativeDialog,
                                                        false,
                                                        nullptr);
        }
    }

    //==========================================================================
    void handleProfileMenuChoice (int choice, const ProfileFileTarget& target)
    {
        // The menu is hidden for every choice, including unknown ones, but only if the editor has
        // a menu.
        if (target.profileMenu != nullptr)
            target.profileMenu->setVisible (false);

        switch (choice)
        {
            case loadProfileChoice:
                openLoadProfileChooser (target);
                break;

            case saveProfileChoice:
                // The save dialog opens only when a profile is ready; openSaveProfileChooser
                // checks again for callers that reach it directly.
                if (target.processor.isNoiseProfileReady())
                    openSaveProfileChooser (target);
                break;

            case clearProfileChoice:
                // Clearing acts at once, with no dialog and no confirmation.
                target.processor.clearNoiseProfile();
                break;

            default:
                break;
        }
    }

    juce::File defaultProfileFolder()
    {
        // This only builds the path of the QV folder; openProfileChooser is what creates it.
        return PlatformFolders::vst3PluginFolder().getChildFile ("QV");
    }

    ChooserSettings loadChooserSettings()
    {
        // The fields are title, starting location, file patterns, native dialog and flags. Load
        // starts in the folder itself, while save starts at a default file name inside it.
        return { loadDialogTitle, defaultProfileFolder(), profileFilePattern, true, loadDialogFlags };
    }

    ChooserSettings saveChooserSettings()
    {
        return { saveDialogTitle,
                 defaultProfileFolder().getChildFile (defaultProfileFileName),
                 profileFilePattern,
                 true,
                 saveDialogFlags };
    }

    namespace
    {
        using ChosenFileAction = void (*) (juce::Component::SafePointer<juce::Component>, QuorvaneAudioProcessor&,
                                           const juce::File&);

        // Opens a dialog in the profile folder and hands what it returns to `action`.
        void openProfileChooser (const ProfileFileTarget& target, ChooserSettings (*settingsFor)(),
                                 ChosenFileAction action)
        {
            // A folder that cannot be created is no reason not to open the dialog.
            defaultProfileFolder().createDirectory();

            const auto settings = settingsFor();
            // The editor's fileChooser member owns the chooser, so it stays alive after this call
            // while the dialog is open. Opening another dialog replaces it and destroys it.
            auto& chooser = storeChooser (target.fileChooser, makeChooser (settings));

            // The editor is captured through a safe pointer so the action can tell whether it was
            // destroyed before the dialog finished; the processor is captured by reference.
            juce::Component::SafePointer<juce::Component> editor (&target.editor);
            auto& processor = target.processor;

            launchChooser (chooser, settings, [editor, &processor, action] (const juce::File& chosen)
            {
                // The action runs only when the dialog finishes, which may be long after this
                // function has returned.
                action (editor, processor, chosen);
            });
        }
    }

    void openLoadProfileChooser (const ProfileFileTarget& target)
    {
        openProfileChooser (target, loadChooserSettings, loadProfileFromChooser);
    }

    void openSaveProfileChooser (const ProfileFileTarget& target)
    {
        if (! target.processor.isNoiseProfileReady())
            return;

        openProfileChooser (target, saveChooserSettings, saveProfileToChooserFile);
    }

    //==========================================================================
    // The processor outlives its editor, so it is only touched after the safe pointer
    // has shown that the editor is still there.
    void loadProfileFromChooser (juce::Component::SafePointer<juce::Component> editor,
                                 QuorvaneAudioProcessor& processor,
                                 const juce::File& chosen)
    {
        // A cancelled dialog or a closed editor ends here silently, with no message.
        if (editor == nullptr || chosen == juce::File())
            return;

        juce::String error;

        // The import reports its reason as text, and that text is shown in a warning box tied to
        // the editor.
        if (! loadProfileFile (processor, chosen, error))
            showProfileError (editor.getComponent(), error);
    }

    void saveProfileToChooserFile (juce::Component::SafePointer<juce::Component> editor,
                                   QuorvaneAudioProcessor& processor,
                                   const juce::File& chosen)
    {
        if (editor == nullptr || chosen == juce::File())
            return;

        // Saving has one fixed message whatever went wrong, since saveProfileFile reports only
        // success or failure.
        if (! saveProfileFile (processor, chosen))
            showProfileError (editor.getComponent(), saveFailedMessage);
    }

    //==========================================================================
    bool loadProfileFile (QuorvaneAudioProcessor& processor, const juce::File& file, juce::String& error)
    {
        // A missing, unreadable or oversized file reads as empty text, which the import
        // rejects with its own message.
        const auto text = NoiseProfileJson::readFileText (file);
        // The error is cleared before the import so a successful load hands back no stale text.
        error = {};
        return processor.importNoiseProfileJson (text, error);
    }

    juce::File withProfileFileExtension (const juce::File& chosen)
    {
        // A name already ending in the profile extension is kept. Any other extension is replaced,
        // so "room.txt" becomes "room" with the profile extension, and a name with no extension
        // gets it added.
        if (chosen.hasFileExtension (profileFileExtension))
            return chosen;

        return chosen.withFileExtension (profileFileExtension);
    }

    bool saveProfileFile (QuorvaneAudioProcessor& processor, const juce::File& chosen)
    {
        const auto file = withProfileFileExtension (chosen);

        // Read now, not when the dialog opened: the profile may have been cleared or
        // replaced meanwhile.
        const auto json = processor.exportNoiseProfileJson();

        // An empty export means there is no profile to save; it is reported as a failure so the
        // user sees the save error.
        if (json.isEmpty())
            return false;

        return writeProfileText (file, json);
    }

    bool writeProfileText (const juce::File& target, const juce::String& text)
    {
        // The hidden temporary file is made beside the target, so the final overwrite replaces the
        // target from within the same folder.
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        bool complete = false;

        {
            // The stream lives in its own block so that it is closed before the temporary file is
            // checked and moved.
            auto stream = openOutputStream (temp.getFile());

            if (stream != nullptr && stream->openedOk())
            {
                // The text is written as UTF-8 without a byte-order mark, with line breaks written
                // as CRLF.
                complete = stream->writeText (text, false, false, "\r\n");

                // A full disk may only show when the buffer reaches the file.
                stream->flush();
                // complete stays true only if both the write and the stream's status after the
                // flush succeeded.
                complete = complete && stream->getStatus().wasOk();
            }
        }

        // A partly written file must never replace the old one; the temporary file's
        // destructor removes whatever was written.
        if (! complete || ! temp.getFile().existsAsFile())
            return false;

        // The save succeeds only if this move also succeeds; a failed move makes the save report
        // failure.
        return temp.overwriteTargetFileWithTemporary();
    }

    //==========================================================================
    juce::MessageBoxOptions makeProfileErrorOptions (const juce::String& message, juce::Component* associatedComponent)
    {
        // Empty button text makes the single button read the translated "OK", and productName is
        // the box's title.
        return makeOptionsOk (juce::MessageBoxIconType::WarningIcon, productName, message, {}, associatedComponent);
    }

    void showProfileError (juce::Component* editor, const juce::String& message)
    {
        const auto options = makeProfileErrorOptions (message, editor);

        // A set showMessageBox hook receives the built options, and no native box is shown.
        if (auto& show = activeHooks().showMessageBox)
        {
            show (options);
            return;
        }

        // The null callback is cast so the call picks the overload taking a modal-callback
        // pointer; no result from the box is wanted.
        juce::NativeMessageBox::showAsync (options, static_cast<juce::ModalComponentManager::Callback*> (nullptr));
    }

    //==========================================================================
    ScopedHooks::ScopedHooks (Hooks replacement)
        : previous (std::exchange (activeHooks(), std::move (replacement)))
    {
    }

    // Putting back the saved set lets nested ScopedHooks unwind in reverse order, each restoring
    // what it found.
    ScopedHooks::~ScopedHooks()
    {
        activeHooks() = std::move (previous);
    }
}

//==============================================================================
// The editor's side: its members are the pieces the file actions work on.
namespace
{
    ProfileFileActions::ProfileFileTarget profileFileTarget (QuorvaneAudioProcessorEditor& editor)
    {
        // profileMenu may be null, and handleProfileMenuChoice allows for that. The processor and
        // fileChooser are passed as the editor's own members, so the actions work on them
        // directly.
        return { editor, editor.processorRef, editor.fileChooser, editor.profileMenu.get() };
    }
}

void QuorvaneAudioProcessorEditor::handleProfileMenuChoice (int choice)
{
    // Each editor method builds a fresh target from its members and forwards to the matching free
    // function.
    ProfileFileActions::handleProfileMenuChoice (choice, profileFileTarget (*this));
}

void QuorvaneAudioProcessorEditor::openLoadProfileChooser()
{
    ProfileFileActions::openLoadProfileChooser (profileFileTarget (*this));
}

void QuorvaneAudioProcessorEditor::openSaveProfileChooser()
{
    ProfileFileActions::openSaveProfileChooser (profileFileTarget (*this));
}
