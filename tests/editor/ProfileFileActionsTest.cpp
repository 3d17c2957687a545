// The profile menu's file actions, driven without real dialogs: the chooser launch,
// the message box and (where a fault is simulated) the output stream go through the
// test seams of ProfileFileActions; everything else is the shipped code.

#include <gtest/gtest.h>

#include "ProfileFileActions.h"
#include "QuorvaneAudioProcessor.h"
#include "QuorvaneAudioProcessorEditor.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include "TestFolders.h"

namespace
{
    // Each fixture gets a fresh uniquely named temporary folder, which TearDown deletes with all
    // its contents.
    juce::File makeTestRoot()
    {
        return makeUniqueTempFolder ("quorvane-profile-files");
    }

    // Bin k holds 1e-6 × (k + 1), so every bin is nonzero and different (bin 0 is 1e-6, bin 9 is
    // 1e-5); a bin dropped, shifted or swapped during save or load shows up in the bin-by-bin
    // checks.
    NoiseProfile rampProfile()
    {
        NoiseProfile profile {};
        for (int k = 0; k < noiseProfileBins; ++k)
            profile[(size_t) k] = 1.0e-6f * (float) (k + 1);
        return profile;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    std::string asStdString (const juce::MemoryBlock& block)
    {
        // The explicit size keeps the exact byte count, including any zero bytes, so comparisons
        // see every byte of the file.
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // The bytes a saved file must hold: UTF-8, no byte-order mark, every line break CR LF.
    std::string withCrLf (const juce::String& text)
    {
        // Folding CR LF to LF first keeps existing pairs from doubling: "a\r\nb" becomes "a\nb"
        // and then "a\r\nb"; a lone CR is left as it is.
        const auto lf = text.replace ("\r\n", "\n");
        return lf.replace ("\n", "\r\n").toStdString();
    }

    // Every file in a folder, hidden ones included.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        // Non-recursive; the "*" pattern with findFilesAndDirectories also catches stray folders
        // and dot-named temporary files.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // Sorted case-sensitively so the comparisons with fixed name lists do not depend on the
        // order in which the directory is read.
        names.sort (false);
        return names;
    }

    // Records one launchChooser call: which chooser, its settings, and the completion, which a
    // test may call later by hand in place of a user's answer.
    struct Launch
    {
        juce::FileChooser* chooser = nullptr;
        ProfileFileActions::ChooserSettings settings;
        std::function<void (const juce::File&)> complete;
    };

    // A stream that takes part of what it is given, then fails, as a disk that fills up
    // part-way through the file does.
    class FailingPartWayStream : public juce::FileOutputStream
    {
    public:
        FailingPartWayStream (const juce::File& file, size_t bytesBeforeFailure)
            : juce::FileOutputStream (file, 16), budget (bytesBeforeFailure) {}

        // Each write passes on at most the remaining budget and returns false whenever it was cut
        // short; with a budget of 100 a 150-byte write stores 100 bytes, leaves 0 and fails, and
        // every later write then stores nothing and fails.
        bool write (const void* data, size_t numBytes) override
        {
            const auto taken = juce::jmin (numBytes, budget);
            budget -= taken;
            if (taken > 0)
                juce::FileOutputStream::write (data, taken);
            return taken == numBytes;
        }

    private:
        size_t budget;
    };
}

class ProfileFileActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body when a folder cannot be made.
        ASSERT_TRUE (root.createDirectory());
        ASSERT_TRUE (files.createDirectory());
        // The menu starts visible so each test can see the choice handler hide it.
        menu.setVisible (true);
    }

    void TearDown() override
    {
        root.deleteRecursively();
    }

    ProfileFileActions::ProfileFileTarget target()
    {
        // Built fresh on every call from the fixture's members, so a test sees any chooser the
        // actions store in chooserMember.
        return { editor, processor, chooserMember, &menu };
    }

    void makeProfileReady()
    {
        // A fatal assertion inside this helper only returns from the helper; the test that called
        // it keeps running.
        processor.noiseSuppressor.writePendingProfile (rampProfile(), true, 1.0f);
        ASSERT_TRUE (processor.isNoiseProfileReady());
    }

    // Read atomically; tests compare it before and after an action to see whether a profile change
    // was published.
    int generation() const { return processor.noiseSuppressor.noiseProfileGeneration.load(); }

    // Message boxes are appended to messages instead of shown, and chooser launches are recorded
    // instead of opened, so no dialog appears and no completion runs until a test calls it.
    ProfileFileActions::Hooks capturingHooks()
    {
        ProfileFileActions::Hooks hooks;
        hooks.showMessageBox = [this] (const juce::MessageBoxOptions& options) { messages.push_back (options); };
        hooks.launchChooser = [this] (juce::FileChooser& chooser, const ProfileFileActions::ChooserSettings& settings,
                                      std::function<void (const juce::File&)> complete)
        {
            launches.push_back ({ &chooser, settings, std::move (complete) });
        };
        return hooks;
    }

    juce::File root { makeTestRoot() };
    juce::File files { root.getChildFile ("files") };
    ScopedTestHome home { root.getChildFile ("home") };

    QuorvaneAudioProcessor processor;
    juce::Component editor;
    juce::Component menu;
    std::unique_ptr<juce::FileChooser> chooserMember;

    std::vector<juce::MessageBoxOptions> messages;
    std::vector<Launch> launches;
    ProfileFileActions::ScopedHooks hooks { capturingHooks() };
};

//==============================================================================
// Choice handler

TEST_F (ProfileFileActionsTest, ChoicesOutsideTheMenuOnlyHideThePanel)
{
    // None of these values is a choice the panel sends; each must only hide the menu, with no
    // dialog, no chooser, no message and no profile change.
    for (const int choice : { 0, 4, -1 })
    {
        SCOPED_TRACE (choice);
        menu.setVisible (true);
        const auto generationBefore = generation();

        ProfileFileActions::handleProfileMenuChoice (choice, target());

        EXPECT_FALSE (menu.isVisible());
        EXPECT_TRUE (launches.empty());
        EXPECT_EQ (chooserMember, nullptr);
        EXPECT_TRUE (messages.empty());
        EXPECT_EQ (generation(), generationBefore);
        EXPECT_FALSE (processor.isNoiseProfileReady());
    }
}

TEST_F (ProfileFileActionsTest, SaveWithoutReadyProfileOpensNothingAndKeepsTheChooser)
{
    // A chooser already in the member must survive a refused save untouched, pointer and all.
    chooserMember = std::make_unique<juce::FileChooser> ("earlier", juce::File(), "*");
    auto* earlier = chooserMember.get();

    ProfileFileActions::handleProfileMenuChoice (ProfileFileActions::saveProfileChoice, target());

    EXPECT_FALSE (menu.isVisible());
    EXPECT_TRUE (launches.empty());
    EXPECT_EQ (chooserMember.get(), earlier);
    EXPECT_TRUE (messages.empty());

    // The opener checks for itself as well.
    ProfileFileActions::openSaveProfileChooser (target());
    EXPECT_TRUE (launches.empty());
    EXPECT_EQ (chooserMember.get(), earlier);
}

// Clearing publishes a new generation whether or not a profile was there; the second round checks
// a ready profile is really removed.
TEST_F (ProfileFileActionsTest, ClearWithoutProfileStillAdvancesTheGeneration)
{
    const auto before = generation();
    ProfileFileActions::handleProfileMenuChoice (ProfileFileActions::clearProfileChoice, target());
    EXPECT_FALSE (menu.isVisible());
    EXPECT_GT (generation(), before);
    EXPECT_TRUE (launches.empty());

    makeProfileReady();
    const auto beforeSecond = generation();
    ProfileFileActions::handleProfileMenuChoice (ProfileFileActions::clearProfileChoice, target());
    EXPECT_FALSE (processor.isNoiseProfileReady());
    EXPECT_GT (generation(), beforeSecond);
}

TEST_F (ProfileFileActionsTest, LoadAndSaveOpenTheirDialogsAtTheDefaultFolder)
{
    // Asking for the default folder only computes the path under the home folder; it must not
    // create it.
    const auto folder = ProfileFileActions::defaultProfileFolder();
    ASSERT_TRUE (folder.isAChildOf (root)) << "the default folder must follow HOME: " << folder.getFullPathName();
    EXPECT_EQ (folder, root.getChildFile ("home/.vst3/QV"));
    EXPECT_FALSE (folder.exists()) << "not created until a dialog opens";

    ProfileFileActions::handleProfileMenuChoice (ProfileFileActions::loadProfileChoice, target());
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_TRUE (folder.isDirectory());
    // The chooser passed to the launch is the one now owned by the member.
    EXPECT_EQ (launches[0].chooser, chooserMember.get());
    EXPECT_EQ (launches[0].settings.title, "Load Quorvane Noise Profile");
    EXPECT_EQ (launches[0].settings.initialFileOrDirectory, folder);
    EXPECT_EQ (launches[0].settings.filePatterns, "*.json");
    EXPECT_TRUE (launches[0].settings.useNativeDialog);
    EXPECT_EQ (launches[0].settings.flags, 5);

    makeProfileReady();
    menu.setVisible (true);
    ProfileFileActions::handleProfileMenuChoice (ProfileFileActions::saveProfileChoice, target());
    EXPECT_FALSE (menu.isVisible());
    ASSERT_EQ (launches.size(), 2u);
    EXPECT_EQ (launches[1].chooser, chooserMember.get());
    // Opening the save dialog stores a new chooser in place of the load dialog's one.
    EXPECT_NE (launches[1].chooser, launches[0].chooser);
    EXPECT_EQ (launches[1].settings.title, "Save Quorvane Noise Profile");
    EXPECT_EQ (launches[1].settings.initialFileOrDirectory, folder.getChildFile ("Quorvane Noise Profile.json"));
    EXPECT_EQ (launches[1].settings.filePatterns, "*.json");
    EXPECT_EQ (launches[1].settings.flags, 134);
    EXPECT_TRUE (messages.empty());
}

TEST_F (ProfileFileActionsTest, UncreatableDefaultFolderStillOpensTheDialog)
{
    // A file where ~/.vst3 should be: the folder cannot be created.
    ASSERT_TRUE (root.getChildFile ("home/.vst3").replaceWithText ("in the way"));

    // Creating the folder fails, yet the chooser is still launched at the same path and no error
    // is shown.
    ProfileFileActions::openLoadProfileChooser (target());

    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].settings.initialFileOrDirectory, root.getChildFile ("home/.vst3/QV"));
    EXPECT_TRUE (messages.empty());
}

//==============================================================================
// Load

TEST_F (ProfileFileActionsTest, LoadReportsTheImportMessages)
{
    // Only the non-JSON case's message carries parser text after its prefix, so an exact match is
    // checked just for prefixes that end in a full stop.
    struct Case { const char* name; const char* content; const char* expectedPrefix; };
    const Case cases[] = {
        { "empty.json",   "",                 "This is not a supported Quorvane Noise Profile." },
        { "garbage.json", "this is not json", "Invalid JSON: " },
        { "array.json",   "[1, 2, 3]",        "This is not a supported Quorvane Noise Profile." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        messages.clear();
        const auto file = files.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText (c.content));
        const auto generationBefore = generation();

        // A failed load must show one message on the editor, titled Quorvane, and leave the
        // profile and the generation as they were.
        ProfileFileActions::loadProfileFromChooser (&editor, processor, file);

        ASSERT_EQ (messages.size(), 1u);
        EXPECT_TRUE (messages[0].getMessage().startsWith (c.expectedPrefix)) << messages[0].getMessage();
        if (juce::String (c.expectedPrefix).endsWith ("."))
        {
            EXPECT_EQ (messages[0].getMessage(), c.expectedPrefix);
        }
        EXPECT_EQ (messages[0].getTitle(), "Quorvane");
        EXPECT_EQ (messages[0].getAssociatedComponent(), &editor);
        EXPECT_FALSE (processor.isNoiseProfileReady());
        EXPECT_EQ (generation(), generationBefore);
    }
}

TEST_F (ProfileFileActionsTest, LoadOfMissingFileIsAnUnsupportedProfile)
{
    // A missing file reads as empty, so it gets the same message as empty.json.
    ProfileFileActions::loadProfileFromChooser (&editor, processor, files.getChildFile ("missing.json"));
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].getMessage(), "This is not a supported Quorvane Noise Profile.");
}

TEST_F (ProfileFileActionsTest, LoadOfGoodFileInstallsTheProfileSilently)
{
    juce::String json = "{\n  \"format\": \"Quorvane Noise Profile\",\n  \"version\": 1,\n  \"fftSize\": 1024,\n"
                        "  \"sampleRate\": 48000.0,\n  \"power\": [\n";
    const auto profile = rampProfile();
    for (int k = 0; k < noiseProfileBins; ++k)
        json << "    " << juce::String ((double) profile[(size_t) k], 15) << (k + 1 < noiseProfileBins ? ",\n" : "\n");
    json << "  ]\n}";
    const auto file = files.getChildFile ("good.json");
    ASSERT_TRUE (file.replaceWithText (json));
    const auto before = generation();

    ProfileFileActions::loadProfileFromChooser (&editor, processor, file);

    EXPECT_TRUE (messages.empty()) << (messages.empty() ? "" : messages[0].getMessage());
    EXPECT_TRUE (processor.isNoiseProfileReady());
    EXPECT_GT (generation(), before);
    const auto snapshot = processor.noiseSuppressor.readPendingProfile();
    for (int k = 0; k < noiseProfileBins; ++k)
        ASSERT_EQ (snapshot.values[(size_t) k], profile[(size_t) k]) << "bin " << k;
}

TEST_F (ProfileFileActionsTest, CancelledDialogsDoNothing)
{
    makeProfileReady();
    // An empty File is what a cancelled chooser returns; both completions must then show nothing,
    // keep the profile and write no file.
    ProfileFileActions::loadProfileFromChooser (&editor, processor, juce::File());
    ProfileFileActions::saveProfileToChooserFile (&editor, processor, juce::File());
    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (processor.isNoiseProfileReady());
    EXPECT_TRUE (namesIn (files).isEmpty());
}

//==============================================================================
// Save

TEST (ProfileFileExtension, IsForcedToJson)
{
    // The folder name has a space and a dot of its own, so only the file name's extension may be
    // touched.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("some folder.d");
    const std::pair<const char*, const char*> cases[] = {
        { "noise",         "noise.json" },
        { "noise.txt",     "noise.json" },
        { "noise.old",     "noise.json" },
        { "noise.JSON",    "noise.JSON" },
        { "noise.json",    "noise.json" },
        { "noise.old.txt", "noise.old.json" },
        { "noise.jsonx",   "noise.json" },
    };

    // A missing extension gets .json; any other last extension, even .jsonx, is replaced; .JSON in
    // capitals is kept; only the last of two extensions changes.
    for (const auto& [chosen, expected] : cases)
    {
        const auto result = ProfileFileActions::withProfileFileExtension (folder.getChildFile (chosen));
        EXPECT_EQ (result.getFileName(), expected) << chosen;
        EXPECT_EQ (result.getParentDirectory(), folder) << chosen;
    }
}

TEST_F (ProfileFileActionsTest, SaveWritesTheExportWithCrLfUnderAJsonName)
{
    makeProfileReady();
    // The export is the reference text: the saved bytes must equal it with every line break as CR
    // LF.
    const auto json = processor.exportNoiseProfileJson();
    ASSERT_TRUE (json.isNotEmpty());

    const std::pair<const char*, const char*> cases[] = {
        { "noise", "noise.json" },
        { "noise.txt", "noise.json" },
        { "other.JSON", "other.JSON" },
    };

    for (const auto& [chosen, written] : cases)
    {
        SCOPED_TRACE (chosen);
        // "noise" and "noise.txt" both write noise.json, so the file is deleted first to make each
        // round prove its own write.
        files.getChildFile (written).deleteFile();

        ProfileFileActions::saveProfileToChooserFile (&editor, processor, files.getChildFile (chosen));

        EXPECT_TRUE (messages.empty());
        const auto file = files.getChildFile (written);
        ASSERT_TRUE (file.existsAsFile());
        const auto bytes = asStdString (bytesOf (file));
        EXPECT_EQ (bytes, withCrLf (json));
        // rfind from position 0 only looks at the start, so this fails just when the file begins
        // with the mark.
        EXPECT_NE (bytes.rfind ("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
        EXPECT_EQ (bytes.find ("\r\r\n"), std::string::npos);
    }

    // Neither the name as chosen nor a temporary file is left beside the saved files.
    EXPECT_EQ (namesIn (files), juce::StringArray ({ "noise.json", "other.JSON" }));
}

// The chosen name has no extension, so the file lands at "round trip.json", and loading it back
// must give the same bins bit for bit.
TEST_F (ProfileFileActionsTest, SavedFileLoadsBackBitForBit)
{
    makeProfileReady();
    ProfileFileActions::saveProfileToChooserFile (&editor, processor, files.getChildFile ("round trip"));
    ASSERT_TRUE (files.getChildFile ("round trip.json").existsAsFile());

    // Clearing first means a ready profile afterwards can only have come from the load.
    processor.clearNoiseProfile();
    ASSERT_FALSE (processor.isNoiseProfileReady());

    ProfileFileActions::loadProfileFromChooser (&editor, processor, files.getChildFile ("round trip.json"));

    EXPECT_TRUE (messages.empty());
    ASSERT_TRUE (processor.isNoiseProfileReady());
    const auto snapshot = processor.noiseSuppressor.readPendingProfile();
    const auto profile = rampProfile();
    for (int k = 0; k < noiseProfileBins; ++k)
        ASSERT_EQ (snapshot.values[(size_t) k], profile[(size_t) k]) << "bin " << k;
}

TEST_F (ProfileFileActionsTest, ProfileClearedWhileTheDialogIsOpenSavesNothing)
{
    makeProfileReady();
    ProfileFileActions::openSaveProfileChooser (target());
    ASSERT_EQ (launches.size(), 1u);

    // The profile is read when the completion runs, not when the dialog opened, so clearing it
    // meanwhile makes the save fail with a message and write nothing.
    processor.clearNoiseProfile();
    launches[0].complete (files.getChildFile ("noise.json"));

    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].getMessage(), "Could not save the noise profile.");
    EXPECT_TRUE (namesIn (files).isEmpty());
}

TEST_F (ProfileFileActionsTest, UnwritableFolderReportsAndLeavesEverythingAsItWas)
{
    makeProfileReady();
    ASSERT_TRUE (processor.exportNoiseProfileJson().isNotEmpty());

    // A plain file where the folder should be: nothing can be created inside it, even
    // for a user who may write anywhere.
    const auto notAFolder = files.getChildFile ("folder");
    // With a plain file as its parent folder, nothing can be written under the chosen path
    // whatever the user's permissions.
    ASSERT_TRUE (notAFolder.replaceWithText ("keep me"));

    ProfileFileActions::saveProfileToChooserFile (&editor, processor, notAFolder.getChildFile ("noise.json"));

    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].getMessage(), "Could not save the noise profile.");
    EXPECT_EQ (notAFolder.loadFileAsString(), "keep me");
    EXPECT_EQ (namesIn (files), juce::StringArray ({ "folder" }));
}

//==============================================================================
// The safe write underneath the save

class ProfileTextWriteTest : public ProfileFileActionsTest
{
protected:
    // Hides the fixture's target(), so in these tests target() is the file noise.json in the files
    // folder, not a ProfileFileTarget.
    juce::File target() const { return files.getChildFile ("noise.json"); }

    // Already in CR LF, so an unchanged file compares equal byte for byte.
    const std::string oldContent = "{\r\n  \"old\": true\r\n}";

    void writeOldTarget()
    {
        ASSERT_TRUE (target().replaceWithData (oldContent.data(), oldContent.size()));
    }

    void expectOldTargetAlone()
    {
        EXPECT_EQ (asStdString (bytesOf (target())), oldContent);
        EXPECT_EQ (namesIn (files), juce::StringArray ({ "noise.json" })) << "no temporary file left";
    }

    // About 37,783 characters in 2001 lines: 10 lines of 14, 90 of 16, 900 of 18 and 1000 of 20,
    // plus the braces, so a failure after 20000 bytes lands in the middle.
    juce::String longText() const
    {
        juce::String text = "{\n";
        for (int i = 0; i < 2000; ++i)
            text << "  \"line" << i << "\": " << i << ",\n";
        return text + "}";
    }
};

TEST_F (ProfileTextWriteTest, LineBreaksBecomeCrLfAndNothingElseChanges)
{
    const std::pair<juce::String, std::string> cases[] = {
        { "a\nb\n",                       "a\r\nb\r\n" },
        { "a\r\nb\r\n",                   "a\r\nb\r\n" },        // a pair is never doubled
        { "a\r\nb\nc",                    "a\r\nb\r\nc" },
        { "lone\rreturn",                 "lone\rreturn" },
        { juce::String::fromUTF8 ("caf\xc3\xa9\n"), "caf\xc3\xa9\r\n" }, // UTF-8, no byte-order mark
        { "{}",                           "{}" },
    };

    // Each round overwrites the same target, and exactly one file may remain after every write.
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (expected);
        ASSERT_TRUE (ProfileFileActions::writeProfileText (target(), text));
        EXPECT_EQ (asStdString (bytesOf (target())), expected);
        EXPECT_EQ (namesIn (files), juce::StringArray ({ "noise.json" }));
    }
}

TEST_F (ProfileTextWriteTest, ReplacesAnExistingFileOnlyThroughTheFinishedTemporaryFile)
{
    writeOldTarget();
    juce::File seenTemporary;
    ProfileFileActions::Hooks watch;
    // Notes which file the writer opens, then gives it an ordinary stream so the write goes
    // through.
    watch.openOutputStream = [&] (const juce::File& file)
    {
        seenTemporary = file;
        return std::make_unique<juce::FileOutputStream> (file, ProfileFileActions::outputBufferSize);
    };
    ProfileFileActions::ScopedHooks scoped (watch);

    ASSERT_TRUE (ProfileFileActions::writeProfileText (target(), "{\n}"));

    // The writer must have written a dot-named file beside the target, never the target itself,
    // and that file must be gone once the target holds the new bytes.
    EXPECT_EQ (seenTemporary.getParentDirectory(), files);
    EXPECT_TRUE (seenTemporary.getFileName().startsWithChar ('.'));
    EXPECT_NE (seenTemporary, target());
    EXPECT_FALSE (seenTemporary.exists());
    EXPECT_EQ (asStdString (bytesOf (target())), "{\r\n}");
    EXPECT_EQ (namesIn (files), juce::StringArray ({ "noise.json" }));
}

TEST_F (ProfileTextWriteTest, WriteFailingPartWayKeepsTheOldFile)
{
    writeOldTarget();
    const auto text = longText();

    // With CR LF the long text becomes 37,783 + 2001 = 39,784 bytes, so even the largest budget,
    // 37,883, cuts the output 1901 bytes short; every case must fail and leave the old file alone.
    for (const size_t failAfter : { (size_t) 0, (size_t) 1, (size_t) 100, (size_t) 20000, (size_t) text.length() + 100 })
    {
        SCOPED_TRACE (failAfter);
        ProfileFileActions::Hooks faulty;
        faulty.openOutputStream = [failAfter] (const juce::File& file)
        {
            return std::make_unique<FailingPartWayStream> (file, failAfter);
        };
        ProfileFileActions::ScopedHooks scoped (faulty);

        EXPECT_FALSE (ProfileFileActions::writeProfileText (target(), text));
        expectOldTargetAlone();
    }
}

TEST_F (ProfileTextWriteTest, FailedFlushKeepsTheOldFile)
{
    writeOldTarget();
    ProfileFileActions::Hooks fullDisk;
    fullDisk.openOutputStream = [] (const juce::File& file)
    {
        // The temporary file exists with some bytes in it, but the rest goes to a device
        // that reports a full disk once the buffer is written out.
        file.replaceWithText ("partial");
        // The path is fixed, so this test needs a system that has this device.
        auto stream = std::make_unique<juce::FileOutputStream> (juce::File ("/dev/full"), ProfileFileActions::outputBufferSize);
        EXPECT_TRUE (stream->openedOk());
        return stream;
    };
    ProfileFileActions::ScopedHooks scoped (fullDisk);

    // The writer must report failure even though the stream opened.
    EXPECT_FALSE (ProfileFileActions::writeProfileText (target(), "{\n  \"small\": 1\n}"));
    expectOldTargetAlone();
}

TEST_F (ProfileTextWriteTest, StreamThatCannotOpenWritesNothing)
{
    writeOldTarget();
    ProfileFileActions::Hooks unopenable;
    // A null stream must make the write fail before anything touches the folder.
    unopenable.openOutputStream = [] (const juce::File&) { return std::unique_ptr<juce::FileOutputStream>(); };
    ProfileFileActions::ScopedHooks scoped (unopenable);

    EXPECT_FALSE (ProfileFileActions::writeProfileText (target(), "{}"));
    expectOldTargetAlone();
}

TEST_F (ProfileTextWriteTest, TargetThatIsAFolderIsNotReplaced)
{
    // A folder with a file inside sits where the target should be; the write must fail and leave
    // folder, its file and no temporary file beside it.
    ASSERT_TRUE (target().createDirectory());
    ASSERT_TRUE (target().getChildFile ("inside").replaceWithText ("x"));

    EXPECT_FALSE (ProfileFileActions::writeProfileText (target(), "{}"));

    EXPECT_TRUE (target().isDirectory());
    EXPECT_EQ (target().getChildFile ("inside").loadFileAsString(), "x");
    EXPECT_EQ (namesIn (files), juce::StringArray ({ "noise.json" }));
}

//==============================================================================
// Completions and the editor's lifetime

TEST_F (ProfileFileActionsTest, CompletionAfterTheEditorIsGoneDoesNothing)
{
    // The editor is a separate component destroyed before the completions run, so each completion
    // must notice it is gone.
    auto doomed = std::make_unique<juce::Component>();
    ProfileFileActions::ProfileFileTarget doomedTarget { *doomed, processor, chooserMember, &menu };

    const auto bad = files.getChildFile ("bad.json");
    ASSERT_TRUE (bad.replaceWithText ("not json"));

    ProfileFileActions::openLoadProfileChooser (doomedTarget);
    makeProfileReady();
    ProfileFileActions::openSaveProfileChooser (doomedTarget);
    ASSERT_EQ (launches.size(), 2u);

    // The member is reset too, so the completions outlive both the editor and their choosers.
    doomed.reset();
    chooserMember.reset();

    // Either would show a message box if it ran.
    launches[0].complete (bad);
    // Run, this save would fail on the missing folder and show a message, and might create that
    // folder.
    launches[1].complete (files.getChildFile ("folder-that-is-not/x.json"));

    EXPECT_TRUE (messages.empty());
    EXPECT_TRUE (processor.isNoiseProfileReady());
    EXPECT_FALSE (files.getChildFile ("folder-that-is-not").exists());
}

// The framework's chooser owns its completion and drops it when it is destroyed. Here
// the choosers are launched for real (the framework's own dialog box under the virtual
// display, or the platform's dialog program where one is installed; either closes with
// its chooser), with a completion that carries a witness: the witness dies with its
// chooser and notes what the member holds at that moment. The old chooser must go
// while the member already holds the new one, never while the member is empty.
TEST_F (ProfileFileActionsTest, NewChooserReplacesTheOldOneOnlyAfterItIsStored)
{
    struct Witness
    {
        // Holds references to the chooser member and the record, and on destruction notes which
        // chooser the member held at that moment.
        Witness (std::unique_ptr<juce::FileChooser>& m, std::vector<juce::FileChooser*>& s) : member (m), seen (s) {}
        ~Witness() { seen.push_back (member.get()); }
        std::unique_ptr<juce::FileChooser>& member;
        std::vector<juce::FileChooser*>& seen;
    };

    std::vector<juce::FileChooser*> seenAtDestruction;
    std::vector<juce::FileChooser*> launched;
    // However the test ends, the choosers (and their witnesses) go before these vectors.
    struct ReleaseChooserFirst
    {
        std::unique_ptr<juce::FileChooser>& member;
        ~ReleaseChooserFirst() { member.reset(); }
    } releaseChooserFirst { chooserMember };
    ProfileFileActions::Hooks realLaunch;
    realLaunch.launchChooser = [&] (juce::FileChooser& chooser, const ProfileFileActions::ChooserSettings& settings,
                                    std::function<void (const juce::File&)> complete)
    {
        launched.push_back (&chooser);
        // The witness is captured into the completion the chooser keeps, so it dies exactly when
        // the chooser drops that completion.
        auto witness = std::make_shared<Witness> (chooserMember, seenAtDestruction);
        chooser.launchAsync (settings.flags, [witness, complete] (const juce::FileChooser& finished)
        {
            complete (finished.getResult());
        });
    };
    ProfileFileActions::ScopedHooks scoped (realLaunch);

    ProfileFileActions::openLoadProfileChooser (target());
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_TRUE (seenAtDestruction.empty()) << "the first chooser's completion is still held";

    makeProfileReady();
    ProfileFileActions::openSaveProfileChooser (target());
    ASSERT_EQ (launched.size(), 2u);
    EXPECT_NE (launched[0], launched[1]);
    ASSERT_EQ (seenAtDestruction.size(), 1u) << "the replaced chooser was not destroyed";
    // The first chooser died while the member already pointed at the second one.
    EXPECT_EQ (seenAtDestruction[0], launched[1]) << "the old chooser was destroyed before the new one was stored";
    EXPECT_EQ (chooserMember.get(), launched[1]);

    // The member lets go of the last one (empty while it is torn down, as a reset does).
    chooserMember.reset();
    ASSERT_EQ (seenAtDestruction.size(), 2u);
    EXPECT_EQ (seenAtDestruction[1], nullptr);
}

//==============================================================================
// The message box

TEST_F (ProfileFileActionsTest, MessageBoxIsAQuorvaneWarningWithOneOkButton)
{
    // Built without being shown, so every option can be read back directly.
    const auto options = ProfileFileActions::makeProfileErrorOptions ("Could not save the noise profile.", &editor);
    EXPECT_EQ (options.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (options.getTitle(), "Quorvane");
    EXPECT_EQ (options.getMessage(), "Could not save the noise profile.");
    ASSERT_EQ (options.getNumButtons(), 1);
    EXPECT_EQ (options.getButtonText (0), "OK");
    EXPECT_EQ (options.getAssociatedComponent(), &editor);

    // showProfileError goes through the showMessageBox hook, so the fixture captures it.
    ProfileFileActions::showProfileError (&editor, "The profile spectrum is incomplete.");
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].getMessage(), "The profile spectrum is incomplete.");
    EXPECT_EQ (messages[0].getNumButtons(), 1);
}

//==============================================================================
// Wired into the editor

TEST_F (ProfileFileActionsTest, EditorMenuChoicesReachTheFileActions)
{
    // A real editor built on the same processor, to check that its menu's onChoice reaches the
    // file actions.
    auto realEditor = std::make_unique<QuorvaneAudioProcessorEditor> (processor);
    ASSERT_NE (realEditor->profileMenu, nullptr);
    ASSERT_TRUE (realEditor->profileMenu->onChoice);

    realEditor->profileMenu->setVisible (true);
    realEditor->profileMenu->onChoice (ProfileFileActions::loadProfileChoice);
    EXPECT_FALSE (realEditor->profileMenu->isVisible());
    ASSERT_EQ (launches.size(), 1u);
    // The editor's own fileChooser member is the chooser that was launched.
    EXPECT_EQ (realEditor->fileChooser.get(), launches[0].chooser);
    EXPECT_EQ (launches[0].settings.title, "Load Quorvane Noise Profile");

    realEditor->profileMenu->onChoice (ProfileFileActions::saveProfileChoice);
    // With no profile ready, the save choice launches nothing.
    EXPECT_EQ (launches.size(), 1u) << "no profile is ready";

    const auto bad = files.getChildFile ("bad.json");
    ASSERT_TRUE (bad.replaceWithText ("not json"));
    // Running the first load's completion by hand must report the bad file on the real editor.
    launches[0].complete (bad);
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].getAssociatedComponent(), realEditor.get());

    realEditor->profileMenu->onChoice (ProfileFileActions::loadProfileChoice);
    ASSERT_EQ (launches.size(), 2u);
    // Destroying the editor before the second completion runs must leave the message count at one.
    realEditor.reset();
    launches[1].complete (bad);
    EXPECT_EQ (messages.size(), 1u) << "the editor is gone; its completion must do nothing";
}
