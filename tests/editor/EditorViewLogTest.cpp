// The editor-view diagnostic line: its text, its file and its failure behaviour, in
// process. The host-level test (tests/host) checks the calls from the real editor view.

#include <gtest/gtest.h>

#include "editor_view_log/EditorViewLog.h"
#include "platform/PlatformFolders.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <unistd.h>
#include "TestFolders.h"

namespace
{
    // The bytes are read raw, so every CR LF pair and byte is kept exactly as written.
    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // Parses the 19-character local timestamp back into seconds since the epoch.
    std::optional<std::time_t> parseLocalTimestamp (const std::string& text)
    {
        // Zero-initialised, so any field strptime does not set is zero rather than garbage.
        std::tm tm {};
        const char* end = ::strptime (text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
        // strptime returns a pointer past the parsed text. Requiring '\0' there rejects a stamp
        // with trailing characters.
        if (end == nullptr || *end != '\0')
            return std::nullopt;
        // -1 lets mktime decide daylight saving for that local time, so the round trip matches the
        // clock in any season.
        tm.tm_isdst = -1;
        return std::mktime (&tm);
    }
}

TEST (EditorViewLogText, AttachedWritesTheParentInLowerCaseHexWithoutLeadingZeros)
{
    // The cases cover zero, a 64-bit value with leading zero digits, the top bit alone and all
    // bits set.
    const std::pair<juce::uint64, const char*> cases[] = {
        { 0, "0" },
        { 0x12ABCD, "12abcd" },
        { 0x1, "1" },
        { 0x00000000DEADBEEFull, "deadbeef" },
        { 0x8000000000000000ull, "8000000000000000" },
        { 0xFFFFFFFFFFFFFFFFull, "ffffffffffffffff" },
    };

    for (const auto& [handle, hex] : cases)
    {
        // The integer is turned into a pointer, so the text is built from the pointer value
        // itself.
        const auto* parent = reinterpret_cast<const void*> (static_cast<juce::pointer_sized_uint> (handle));
        EXPECT_EQ (editorViewAttachedText (parent), juce::String (" | IPLUGVIEW_DIAG attached parent=0x") + hex);
    }

    // A null parent still prints one digit, 0x0, not an empty number.
    EXPECT_EQ (editorViewAttachedText (nullptr), " | IPLUGVIEW_DIAG attached parent=0x0");
}

TEST (EditorViewLogText, RemovedWritesOneOrZero)
{
    EXPECT_EQ (editorViewRemovedText (true), " | IPLUGVIEW_DIAG removed hasComponent=1");
    EXPECT_EQ (editorViewRemovedText (false), " | IPLUGVIEW_DIAG removed hasComponent=0");
}

TEST (EditorViewLogText, LineIsLocalTimeToTheSecondThenTextThenCrLf)
{
    // Local time with milliseconds: they are taken but not shown.
    const juce::Time time (2026, 0, 2, 3, 4, 5, 678, true);
    EXPECT_EQ (makeEditorViewDiagLine (time, " | IPLUGVIEW_DIAG removed hasComponent=0"),
               "2026-01-02 03:04:05 | IPLUGVIEW_DIAG removed hasComponent=0\r\n");

    // juce::Time counts months from 0, so 11 prints as 12. 999 ms is still cut, not rounded up
    // into the next second.
    const juce::Time late (2031, 11, 31, 23, 59, 59, 999, true);
    EXPECT_EQ (makeEditorViewDiagLine (late, "x"), "2031-12-31 23:59:59x\r\n");
}

// Each test gets its own temporary root with the home folder inside it, so the log never lands in
// the real home. TearDown deletes the whole tree.
class EditorViewLogFileTest : public ::testing::Test
{
protected:
    void TearDown() override { root.deleteRecursively(); }

    juce::File root { makeUniqueTempFolder ("quorvane-view-log") };
    // This member must be declared after root, because members are built in declaration order and
    // this one reads root.
    ScopedTestHome home { root.getChildFile ("home") };
    juce::File appData { root.getChildFile ("home/.config") };
};

TEST_F (EditorViewLogFileTest, FileIsNamedByTheProcessInKestrelwayLogs)
{
    // ASSERT ends the test if the folder is not redirected, so the checks below never touch the
    // real application-data folder.
    ASSERT_EQ (PlatformFolders::roamingAppDataFolder(), appData) << "HOME must redirect the application-data folder";
    EXPECT_EQ ((pid_t) PlatformFolders::currentProcessId(), ::getpid());
    EXPECT_EQ (editorViewLogFolder(), appData.getChildFile ("Kestrelway").getChildFile ("logs"));
    // The process id in the name keeps separate processes in separate files.
    EXPECT_EQ (editorViewLogFile(),
               appData.getChildFile ("Kestrelway/logs/proxy_" + juce::String ((int) ::getpid()) + ".log"));
}

TEST_F (EditorViewLogFileTest, AppendsWholeLinesInCallOrderAndCreatesTheFolders)
{
    // Not even the configuration folder exists yet, so the append must create every level of the
    // path.
    ASSERT_FALSE (appData.exists());
    const auto before = std::time (nullptr);

    appendEditorViewDiagLine (editorViewAttachedText (reinterpret_cast<const void*> (static_cast<juce::pointer_sized_uint> (0x4a0000b))));
    appendEditorViewDiagLine (editorViewRemovedText (true));
    appendEditorViewDiagLine (editorViewRemovedText (false));

    const auto after = std::time (nullptr);
    const auto bytes = bytesOf (editorViewLogFile());

    // Each match must start where the last one ended, and together they must cover the file to its
    // last byte. That proves the file holds only these lines, back to back.
    const std::regex line ("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) \\| IPLUGVIEW_DIAG ([^\\r\\n]*)\\r\\n");
    std::vector<std::string> texts;
    size_t consumed = 0;
    for (std::sregex_iterator it (bytes.begin(), bytes.end(), line), end; it != end; ++it)
    {
        ASSERT_EQ ((size_t) it->position(), consumed) << "nothing between lines";
        consumed += (size_t) it->length();
        const auto stamp = parseLocalTimestamp ((*it)[1].str());
        ASSERT_TRUE (stamp.has_value()) << (*it)[1].str();
        // std::time reads a coarse clock that can trail the precise one the log's stamp
        // comes from by a tick, across a second's boundary a whole second.
        EXPECT_GE (*stamp, before - 1);
        EXPECT_LE (*stamp, after + 1);
        texts.push_back ((*it)[2].str());
    }
    EXPECT_EQ (consumed, bytes.size());
    EXPECT_EQ (texts, (std::vector<std::string> { "attached parent=0x4a0000b",
                                                   "removed hasComponent=1",
                                                   "removed hasComponent=0" }));
}

TEST_F (EditorViewLogFileTest, NeverTruncatesWhatIsThere)
{
    const auto file = editorViewLogFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const std::string earlier = "earlier line from this process\r\n";
    ASSERT_TRUE (file.replaceWithData (earlier.data(), earlier.size()));

    appendEditorViewDiagLine (" | IPLUGVIEW_DIAG removed hasComponent=0");

    const auto bytes = bytesOf (file);
    // rfind with position 0 is a starts-with test: the earlier content is still first and
    // unchanged.
    ASSERT_EQ (bytes.rfind (earlier, 0), 0u);
    // 19 is the width of the "YYYY-MM-DD HH:MM:SS" stamp, so the file grew by exactly one line.
    EXPECT_EQ (bytes.size(), earlier.size() + 19 + std::string (" | IPLUGVIEW_DIAG removed hasComponent=0\r\n").size());
}

TEST_F (EditorViewLogFileTest, BlockedFolderWritesNothingAndFailsSilently)
{
    // A file named "logs" where the folder should be.
    const auto logs = appData.getChildFile ("Kestrelway/logs");
    ASSERT_TRUE (logs.getParentDirectory().createDirectory());
    ASSERT_TRUE (logs.replaceWithText ("not a folder"));

    // The folder cannot be created over the file. The call must return quietly without overwriting
    // the file.
    appendEditorViewDiagLine (editorViewRemovedText (true));

    EXPECT_TRUE (logs.existsAsFile());
    EXPECT_EQ (logs.loadFileAsString(), "not a folder");
    // One entry: the blocking file, with no log file or other folder created beside it.
    EXPECT_EQ (logs.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (EditorViewLogFileTest, MissingApplicationDataBaseFailsSilently)
{
    // A file where ~/.config should be: nothing below it can be created.
    ASSERT_TRUE (appData.replaceWithText ("blocked"));
    // Nothing can be created under a file, so the append fails and must leave the blocker's text
    // as it was.
    appendEditorViewDiagLine (editorViewRemovedText (false));
    EXPECT_EQ (appData.loadFileAsString(), "blocked");
}
