// Reading a profile file: bounded in size before anything is read whole, decoded as the
// framework decodes a text file, and refused as no profile when it is too large or its
// UTF-8 is malformed.

#include "NoiseProfileJson.h"
#include "PluginStateTestSupport.h"
#include "TestFolders.h"
#include "ThreadingTests.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#if ! defined(_WIN32)
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace state_test;

namespace
{
    class ProfileFileRead : public ::testing::Test
    {
    protected:
        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File write (const std::string& bytes)
        {
            const auto file = folder.getChildFile ("profile.json");
            file.replaceWithData (bytes.data(), bytes.size());
            return file;
        }

        juce::File folder = makeUniqueTempFolder ("quorvane-profile-read");
    };

    std::string exportedProfile()
    {
        QuorvaneAudioProcessor p;
        p.noiseSuppressor.writePendingProfile (distinctProfile(), true, 1.0f);
        return p.exportNoiseProfileJson().toStdString();
    }
}

TEST_F (ProfileFileRead, AFileThePluginWroteIsReadAsItsText)
{
    const auto text = exportedProfile();
    // The plug-in's largest file stays far below the limit.
    EXPECT_LT ((juce::int64) text.size() * 4, NoiseProfileJson::maxFileBytes);

    QuorvaneAudioProcessor p;
    juce::String error;
    EXPECT_TRUE (p.importNoiseProfileJson (NoiseProfileJson::readFileText (write (text)), error)) << error;
}

TEST_F (ProfileFileRead, SizeLimitIsCheckedBeforeTheFileIsRead)
{
    const auto limit = (size_t) NoiseProfileJson::maxFileBytes;
    const auto profile = exportedProfile();

    // Trailing white space after the object is part of the text and ignored by the parser.
    const auto atLimit = profile + std::string (limit - profile.size(), ' ');
    EXPECT_EQ (NoiseProfileJson::readFileText (write (atLimit)).getNumBytesAsUTF8(), limit);

    for (const auto& past : { atLimit + " ", atLimit + std::string (40 << 20, ' ') })
    {
        QuorvaneAudioProcessor p;
        const auto text = NoiseProfileJson::readFileText (write (past));
        EXPECT_TRUE (text.isEmpty());
        juce::String error;
        EXPECT_FALSE (p.importNoiseProfileJson (text, error));
        EXPECT_EQ (error, "This is not a supported Quorvane Noise Profile.");
    }
}

// A file that one build read must be read by the next: files up to 128 KB (131072
// bytes) are read.
TEST_F (ProfileFileRead, FilesUpTo128KBAreRead)
{
    const auto profile = exportedProfile();
    const auto padded = [&] (size_t total) { return profile + std::string (total - profile.size(), ' '); };
    EXPECT_EQ (NoiseProfileJson::readFileText (write (padded (131072))).getNumBytesAsUTF8(), 131072u);
    EXPECT_TRUE (NoiseProfileJson::readFileText (write (padded (131073))).isEmpty());
}

TEST_F (ProfileFileRead, TextIsDecodedAsTheFrameworkDecodesAFile)
{
    struct Case { const char* name; std::string bytes; const char* text; };
    const std::vector<Case> cases = {
        { "plain UTF-8", "{\"a\": \"\xc3\xa9\"}", "{\"a\": \"\xc3\xa9\"}" },
        { "UTF-8 with its byte-order mark", "\xef\xbb\xbf{}", "{}" },
        { "UTF-16 little-endian", std::string ("\xff\xfe{\0}\0", 6), "{}" },
        { "UTF-16 big-endian", std::string ("\xfe\xff\0{\0}", 6), "{}" },
        // The framework's decoder reads the continuation bytes a lead byte announces
        // without looking for the end of the data.
        { "malformed UTF-8", "{\"format\": \"\xc9\"}", "" },
        { "UTF-8 cut off at the end", "[1, \xe2\x82", "" },
        { "lead byte alone at the end", "[\xc9", "" },
        // Forms the framework decodes to characters the bytes do not show.
        { "overlong quote", "{\"format\": \"\xc0\xa2}", "" },
        { "overlong in three bytes", "[\xe0\x80\xaf]", "" },
        { "surrogate", "[\"\xed\xa0\x80\"]", "" },
        { "beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]", "" },
        { "four-byte character", "[\"\xf0\x9f\x98\x80\"]", "[\"\xf0\x9f\x98\x80\"]" },
        { "largest character", "[\"\xf4\x8f\xbf\xbf\"]", "[\"\xf4\x8f\xbf\xbf\"]" },
        { "empty file", "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NoiseProfileJson::readFileText (write (c.bytes)), juce::String (juce::CharPointer_UTF8 (c.text))) << c.name;

    EXPECT_TRUE (NoiseProfileJson::readFileText (folder.getChildFile ("missing.json")).isEmpty());
}

#if ! defined(_WIN32)
// A named pipe and a device are no file of their own: a load never waits for a writer
// that does not come, nor reads a device without end.
THREADS_TEST_F (ProfileFileRead, PipesAndDevicesAreRefusedWithoutWaiting)
{
    const auto pipe = folder.getChildFile ("pipe.json");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    auto reading = std::async (std::launch::async, [&] { return NoiseProfileJson::readFileText (pipe); });
    const bool finished = reading.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    if (! finished)
    {
        // A reader blocked in opening the pipe is let go by a writer that opens and closes it.
        const auto writer = open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close (writer);
    }
    EXPECT_TRUE (finished) << "reading a named pipe waited for a writer";
    EXPECT_TRUE (reading.get().isEmpty());

    for (const char* device : { "/dev/zero", "/dev/urandom" })
    {
        if (juce::File (device).exists())
        {
            EXPECT_TRUE (NoiseProfileJson::readFileText (juce::File (device)).isEmpty()) << device;
        }
    }

    EXPECT_TRUE (NoiseProfileJson::readFileText (folder).isEmpty()) << "a folder";
}

// The name a load was given may stand for a file when it is looked at and for a named
// pipe when it is opened: the name is switched between the two while it is read again
// and again. No read may wait on the pipe.
THREADS_TEST_F (ProfileFileRead, ANameSwitchedToAPipeWhileItIsReadNeverWaits)
{
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const auto target = path (folder.getChildFile ("profile.json"));
    const auto pipe = path (folder.getChildFile ("pipe"));
    const auto plain = path (folder.getChildFile ("plain"));
    const auto link = path (folder.getChildFile ("link"));
    ASSERT_EQ (mkfifo (pipe.c_str(), 0600), 0);
    ASSERT_TRUE (juce::File (plain).replaceWithText ("{}"));

    // Both stay reachable under their own names, so a reader caught waiting on the pipe
    // can be let go.
    std::atomic<bool> stop { false };
    std::thread switcher ([&]
    {
        for (bool toPipe = false; ! stop; toPipe = ! toPipe)
            if (::link ((toPipe ? pipe : plain).c_str(), link.c_str()) == 0)
                ::rename (link.c_str(), target.c_str());
    });

    bool waited = false;
    int reads = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (1);
         std::chrono::steady_clock::now() < until && ! waited; ++reads)
    {
        auto reading = std::async (std::launch::async, [&] { return NoiseProfileJson::readFileText (juce::File (target)); });
        waited = reading.wait_for (std::chrono::seconds (5)) != std::future_status::ready;
        while (reading.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
            if (const auto writer = open (pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                close (writer);
        const auto text = reading.get();
        EXPECT_TRUE (text.isEmpty() || text == "{}");
    }
    stop = true;
    switcher.join();

    EXPECT_FALSE (waited) << "a read waited on the pipe after " << reads << " reads";
}
#endif
