// The editor-view diagnostic log as a host sees it: the built Quorvane.vst3 is loaded
// through the framework's VST3 hosting, its editor opened and closed in a window, and
// the lines the plug-in's editor view appends are read back from the log file of this
// very process. HOME points at a folder of the test for the whole of each test, so the
// plug-in's application-data folder (~/.config here) is the test's own.

#include <gtest/gtest.h>

#include "HostedPlugin.h"

// Asks the framework header for the VST3 SDK interface declarations only, which the raw-view test
// below calls directly; the macro is undefined straight after so later includes see the normal
// setting.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <optional>
#include <regex>
#include <unistd.h>
#include "TestFolders.h"

namespace
{
    // One parsed log line, with the timestamp converted to a time_t so tests can compare it
    // against std::time taken around the calls.
    struct LogLine
    {
        std::time_t time = 0;
        std::string text; // what follows "<timestamp> | IPLUGVIEW_DIAG "
    };

    // Splits the file into its lines; every byte must belong to a well-formed line.
    std::vector<LogLine> readLog (const juce::File& file, std::string* problem)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());

        // Each line must be a 19-character "YYYY-MM-DD HH:MM:SS" stamp, " | IPLUGVIEW_DIAG ", a
        // message without CR or LF, then CRLF. A line ending in a bare LF, or a final line without
        // its terminator, does not match and shows up as unconsumed bytes.
        const std::regex line ("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) \\| IPLUGVIEW_DIAG ([^\\r\\n]*)\\r\\n");
        std::vector<LogLine> lines;
        size_t consumed = 0;

        // sregex_iterator silently skips text that doesn't match, so consumed tracks where the
        // previous match ended. A match starting anywhere else means bytes in between were not a
        // well-formed line: if the first match starts at offset 5, the function stops there and
        // returns no lines.
        for (std::sregex_iterator it (bytes.begin(), bytes.end(), line), end; it != end; ++it)
        {
            if ((size_t) it->position() != consumed)
            {
                *problem = "unexpected bytes at offset " + std::to_string (consumed);
                return lines;
            }
            consumed += (size_t) it->length();

            std::tm tm {};
            const auto stamp = (*it)[1].str();
            // The regex only checks digit counts, so strptime catches impossible fields such as
            // month 13, and the stamp must be used up completely.
            const char* rest = ::strptime (stamp.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
            if (rest == nullptr || *rest != '\0')
            {
                *problem = "timestamp does not parse: " + stamp;
                return lines;
            }
            // Lets mktime decide whether daylight saving applied to this local time, so the result
            // agrees with std::time in either season.
            tm.tm_isdst = -1;
            lines.push_back ({ std::mktime (&tm), (*it)[2].str() });
        }

        // After the last match, anything left over is a fragment or junk. An empty file gives no
        // lines and leaves problem untouched, so callers must start it empty.
        if (consumed != bytes.size())
            *problem = "trailing bytes after offset " + std::to_string (consumed);
        return lines;
    }

    // Drops the times so a whole sequence of messages can be checked with one EXPECT_EQ.
    std::vector<std::string> textsOf (const std::vector<LogLine>& lines)
    {
        std::vector<std::string> texts;
        for (const auto& l : lines)
            texts.push_back (l.text);
        return texts;
    }

    // A top-level window that embeds a hosted editor, as a DAW's plug-in window does.
    class HostWindow : public juce::DocumentWindow
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor& editor)
            : juce::DocumentWindow ("Quorvane host test", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            // Non-owned content with resize-to-fit: the window takes the editor's size and never
            // deletes it; the test's unique_ptr does.
            setContentNonOwned (&editor, true);
            // Showing the window gives it a native peer. The first test expects the view's
            // "attached" line only after this, not when the editor is created.
            setVisible (true);
        }

        // Detaches the editor before the window itself goes away. When the content was already
        // cleared, this finds nothing to do.
        ~HostWindow() override { clearContentComponent(); }
    };

    // The hex digits after "attached parent=0x", or nothing.
    std::optional<std::string> attachedParent (const std::string& text)
    {
        // regex_match needs the whole text, so "attached parent=0x12abcd" yields "12abcd", while
        // uppercase hex or trailing text yields nothing.
        static const std::regex attached ("attached parent=0x([0-9a-f]+)");
        std::smatch m;
        if (! std::regex_match (text, m, attached))
            return std::nullopt;
        return m[1].str();
    }
}

// Each test runs with its own temporary root and HOME under it. Members are built in declaration
// order, so root exists before home, logFolder and logFile are derived from it. The file is named
// after this process's id because the plug-in runs inside this process.
class HostEditorViewLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bundle path comes from a macro. Without a built bundle, each test stops here instead
        // of failing later inside the loader.
        ASSERT_TRUE (juce::File (QUORVANE_VST3_BUNDLE).exists()) << QUORVANE_VST3_BUNDLE;
        ASSERT_TRUE (logFile.isAChildOf (root)) << "the log must land in the test's own home";
    }

    void TearDown() override
    {
        // Nothing of the test may land in the real user's folders.
        if (home.previousHome())
        {
            // The same pid-named log under the HOME that was in place before the test must not
            // exist.
            EXPECT_FALSE (juce::File (juce::String (*home.previousHome()))
                              .getChildFile (".config/Kestrelway/logs/proxy_" + juce::String ((int) ::getpid()) + ".log")
                              .exists());
        }
        root.deleteRecursively();
    }

    // Loading can throw. This turns that into a non-fatal failure plus nullptr, since gtest's
    // ASSERT macros cannot be used in a function that returns a value; callers assert on the
    // result.
    std::unique_ptr<quorvane_host::HostedPlugin> load()
    {
        try
        {
            return std::make_unique<quorvane_host::HostedPlugin>();
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            return nullptr;
        }
    }

    // Rereads the whole file each time. A format problem fails the test but still hands back the
    // lines parsed before it.
    std::vector<LogLine> logLines()
    {
        std::string problem;
        auto lines = readLog (logFile, &problem);
        EXPECT_EQ (problem, "");
        return lines;
    }

    juce::File root { makeUniqueTempFolder ("quorvane-host-view-log") };
    ScopedTestHome home { root.getChildFile ("home") };
    juce::File logFolder { root.getChildFile ("home/.config/Kestrelway/logs") };
    juce::File logFile { logFolder.getChildFile ("proxy_" + juce::String ((int) ::getpid()) + ".log") };
};

TEST_F (HostEditorViewLogTest, OpeningAndClosingTheEditorLogsAttachThenRemove)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // Taken before the attach. The check below allows one second of slack under it, because both
    // clocks truncate to whole seconds.
    const auto before = std::time (nullptr);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->instance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_FALSE (logFile.exists()) << "creating the view logs nothing; attaching it does";

        HostWindow window (*editor);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 750);

        const auto open = logLines();
        ASSERT_EQ (open.size(), 1u);
        const auto parent = attachedParent (open[0].text);
        ASSERT_TRUE (parent.has_value()) << open[0].text;
        // The hex is printed without leading zeros, so a first digit of '0' could only come from a
        // null handle, which prints as "0x0".
        EXPECT_NE ((*parent)[0], '0') << "no leading zeros, and the host's window is never null";

        // Clears the window's content before freeing the editor, so the window never holds a
        // pointer to a deleted component. The window's own destructor then finds no content.
        window.clearContentComponent();
        editor.reset();
    }

    const auto after = std::time (nullptr);
    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (attachedParent (lines[0].text).has_value());
    EXPECT_EQ (lines[1].text, "removed hasComponent=1");

    for (const auto& l : lines)
    {
        EXPECT_GE (l.time, before - 1);
        EXPECT_LE (l.time, after);
    }
}

// Both instances live in this process, so they append to the same pid-named file. The expected
// order is attach, attach, remove, attach, remove, remove, matching the calls below.
TEST_F (HostEditorViewLogTest, TwoInstancesShareOneFileInCallOrder)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> firstEditor (first->instance().createEditorIfNeeded());
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->instance().createEditorIfNeeded());
    ASSERT_NE (firstEditor, nullptr);
    ASSERT_NE (secondEditor, nullptr);

    auto firstWindow = std::make_unique<HostWindow> (*firstEditor);
    auto secondWindow = std::make_unique<HostWindow> (*secondEditor);

    // The window goes before its editor, for the same reason as the explicit clear in the first
    // test.
    firstWindow.reset();
    firstEditor.reset();

    // The first instance opens again while the second is still open.
    std::unique_ptr<juce::AudioProcessorEditor> firstAgain (first->instance().createEditorIfNeeded());
    ASSERT_NE (firstAgain, nullptr);
    auto firstAgainWindow = std::make_unique<HostWindow> (*firstAgain);

    secondWindow.reset();
    secondEditor.reset();
    firstAgainWindow.reset();
    firstAgain.reset();

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 6u);
    const auto texts = textsOf (lines);
    EXPECT_TRUE (attachedParent (texts[0]).has_value()) << texts[0];
    EXPECT_TRUE (attachedParent (texts[1]).has_value()) << texts[1];
    EXPECT_EQ (texts[2], "removed hasComponent=1");
    EXPECT_TRUE (attachedParent (texts[3]).has_value()) << texts[3];
    EXPECT_EQ (texts[4], "removed hasComponent=1");
    EXPECT_EQ (texts[5], "removed hasComponent=1");

    // Each window has a handle of its own.
    EXPECT_NE (attachedParent (texts[0]), attachedParent (texts[1]));
    // The timestamps must never decrease, with equal seconds allowed.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE (lines[i - 1].time, lines[i].time);
}

TEST_F (HostEditorViewLogTest, BlockedLogFolderLeavesTheEditorWorking)
{
    // Puts a regular file where the log folder belongs, so the plug-in cannot create that folder
    // or write its log.
    ASSERT_TRUE (logFolder.getParentDirectory().createDirectory());
    ASSERT_TRUE (logFolder.replaceWithText ("a file named logs"));

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->instance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            HostWindow window (*editor);
            EXPECT_EQ (editor->getWidth(), 1000);
            EXPECT_EQ (editor->getHeight(), 750);
        }
        editor.reset();
        EXPECT_EQ (plugin->instance().getActiveEditor(), nullptr);
    }

    // The blocking file is left untouched, and nothing else appears beside it in its parent
    // folder.
    EXPECT_TRUE (logFolder.existsAsFile());
    EXPECT_EQ (logFolder.loadFileAsString(), "a file named logs");
    EXPECT_EQ (logFolder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A host talking to the view directly: a refused attach still logs, and a second
// remove (no attach in between) finds no content. The JUCE host never does either, so
// the view comes from a second edit controller made by the module's own factory and
// connected to the hosted component.
TEST_F (HostEditorViewLogTest, RawViewLogsRefusedAttachesAndASecondRemove)
{
    using namespace Steinberg;

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    struct ComponentOfTheInstance : juce::ExtensionsVisitor
    {
        // Captures the IComponent behind the hosted instance, so a second controller can be
        // connected to the very component the JUCE host drives.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } visitor;
    plugin->instance().getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);

    // Searches the bundle recursively for the shared library, and insists on exactly one match.
    const auto modules = juce::File (QUORVANE_VST3_BUNDLE).getChildFile ("Contents")
                             .findChildFiles (juce::File::findFiles, true, "Quorvane.so");
    ASSERT_EQ (modules.size(), 1);
    const auto moduleFile = modules.getFirst();
    // RTLD_NOLOAD returns a handle only if the library is already mapped. That way the factory
    // below belongs to the copy the host loaded, not a second one. The call raises the library's
    // reference count, which dlclose below lowers again.
    void* module = ::dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr) << "the host has the module loaded already";
    using GetFactory = IPluginFactory* (PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactory> (::dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    TUID controllerClass {};
    // The hosted component names its controller class, and the factory creates a fresh controller
    // of that class.
    ASSERT_EQ (component->getControllerClassId (controllerClass), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (reinterpret_cast<FIDString> (controllerClass),
                                        reinterpret_cast<FIDString> (Vst::IEditController::iid.toTUID()),
                                        reinterpret_cast<void**> (&controller)),
               kResultOk);
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)), kResultOk);
    ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)), kResultOk);
    // Connecting gives the new controller the same component-side link a host sets up, before any
    // view is asked for.
    ASSERT_EQ (controllerPoint->connect (componentPoint), kResultOk);

    IPlugView* view = controller->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr);

    // A null parent handle is refused, but the log still records it, as "parent=0x0".
    EXPECT_EQ (view->attached (nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    // An unknown platform type is refused too, and the log records the handle value, giving
    // "parent=0x12abcd".
    EXPECT_EQ (view->attached (reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (0x0012abcd)), "NoSuchPlatform"), kResultFalse);
    EXPECT_EQ (view->removed(), kResultOk);
    // The first remove logs hasComponent=1 and this second one hasComponent=0; both return
    // kResultOk.
    EXPECT_EQ (view->removed(), kResultOk);

    // Teardown runs in reverse of setup: the view, then the connection and its interface pointers,
    // then the controller, which is terminated before its last release.
    view->release();
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    factory->release();
    ::dlclose (module);

    EXPECT_EQ (textsOf (logLines()), (std::vector<std::string> {
                   "attached parent=0x0",
                   "attached parent=0x12abcd",
                   "removed hasComponent=1",
                   "removed hasComponent=0" }));
}
