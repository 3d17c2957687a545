// The costliest chunks and profile files, at and past their size limits, each read in a
// child process with a bound on its address space and its CPU time. A change that lets
// such input take the framework's quadratic paths or its unbounded allocations then
// fails here, instead of stalling or exhausting the machine that runs the tests.

#if defined(__linux__)

#include "NoiseProfileJson.h"
#include "PluginState.h"
#include "PluginStateTestSupport.h"
#include "TestFolders.h"

#include "../support/HostileInputs.h"
#include "../support/LimitedChild.h"

#include <cstdlib>

using namespace state_test;

namespace
{
    constexpr const char* caseVariable = "QUORVANE_HOSTILE_CASE";

    // What the reading may add to the child's address space once its input is built,
    // the CPU seconds it may add (every case takes milliseconds; the sanitizers make the
    // code many times slower), and the wall-clock time the parent waits on a shared machine.
    constexpr limited_child::Limits limits { rlim_t (256) << 20, limited_child::underSanitizer ? 10 : 1, std::chrono::seconds (60) };

    // The largest chunk that is taken leaves room for what a save adds.
    const size_t chunkCap = (size_t) (PluginState::maxChunkTextBytes - PluginState::savedStateRoom);
    const size_t fileCap = (size_t) NoiseProfileJson::maxFileBytes;

    enum class Kind { chunk, profileFile };

    struct Case
    {
        const char* name;
        Kind kind;
        bool taken; // a chunk: taken or refused; a file: read whole or refused unread
        std::string (*make)();
    };

    // The sizes past the limits are the ones that were measured to take seconds or
    // gigabytes before the limits existed.
    const Case cases[] = {
        { "chunk: many attributes at the limit", Kind::chunk, true, [] { return hostile_inputs::manyAttributes (chunkCap); } },
        { "chunk: many children at the limit", Kind::chunk, true, [] { return hostile_inputs::manyChildren (chunkCap); } },
        { "chunk: one attribute at the limit", Kind::chunk, true, [] { return hostile_inputs::oneHugeAttribute (chunkCap); } },
        { "chunk: many attributes at the reading limit", Kind::chunk, false,
          [] { return hostile_inputs::manyAttributes ((size_t) PluginState::maxChunkTextBytes); } },
        { "chunk: unended references at the limit", Kind::chunk, false, [] { return hostile_inputs::unendedReferences (chunkCap); } },
        { "chunk: unknown references in a value at the limit", Kind::chunk, true, [] { return hostile_inputs::unknownReferencesInAValue (chunkCap); } },
        { "chunk: unended references before text at the limit", Kind::chunk, false, [] { return hostile_inputs::unendedReferencesBeforeText (chunkCap); } },
        { "chunk: deep nesting with elements below within the depth budget", Kind::chunk, true,
          [] { return hostile_inputs::deepNestingWithinBudget (chunkCap); } },
        { "chunk: deep nesting with elements below filling the limit", Kind::chunk, false,
          [] { return hostile_inputs::deepNesting (chunkCap); } },
        { "chunk: many binary attributes at the limit", Kind::chunk, true, [] { return hostile_inputs::manyBinaryAttributes (chunkCap); } },
        { "chunk: many character references at the limit", Kind::chunk, true, [] { return hostile_inputs::manyCharacterReferences (chunkCap); } },
        { "chunk: long attribute names at the limit", Kind::chunk, true, [] { return hostile_inputs::longAttributeNames (chunkCap); } },
        { "chunk: many parameter children at the limit", Kind::chunk, true, [] { return hostile_inputs::manyParameterChildren (chunkCap); } },
        { "chunk: a long parameter value at the limit", Kind::chunk, true, [] { return hostile_inputs::longParameterValue (chunkCap); } },
        { "chunk: a long parameter value at the reading limit", Kind::chunk, false,
          [] { return hostile_inputs::longParameterValue ((size_t) PluginState::maxChunkTextBytes); } },
        { "chunk: one parameter's child repeated at the limit", Kind::chunk, true, [] { return hostile_inputs::repeatedParameterChild (chunkCap); } },
        { "chunk: 100 000 attributes", Kind::chunk, false, [] { return hostile_inputs::manyAttributes (1100000); } },
        { "chunk: 5 million children", Kind::chunk, false, [] { return hostile_inputs::manyChildren (20 << 20); } },
        { "chunk: one 100 MB attribute", Kind::chunk, false, [] { return hostile_inputs::oneHugeAttribute (100 << 20); } },
        { "file: many members at the limit", Kind::profileFile, true, [] { return hostile_inputs::manyJsonKeys (fileCap); } },
        { "file: many numbers at the limit", Kind::profileFile, true, [] { return hostile_inputs::manyJsonNumbers (fileCap); } },
        { "file: many strings at the limit", Kind::profileFile, true, [] { return hostile_inputs::manyJsonStrings (fileCap); } },
        { "file: deeply nested arrays at the limit", Kind::profileFile, true, [] { return hostile_inputs::deepJsonArrays (fileCap); } },
        { "file: a string of escapes at the limit", Kind::profileFile, true, [] { return hostile_inputs::escapedJsonString (fileCap); } },
        { "file: long exponents at the limit", Kind::profileFile, true, [] { return hostile_inputs::longJsonExponents (fileCap); } },
        { "file: 100 000 members", Kind::profileFile, false, [] { return hostile_inputs::manyJsonKeys (1100000); } },
        { "file: 40 MB of numbers", Kind::profileFile, false, [] { return hostile_inputs::manyJsonNumbers (40 << 20); } },
    };

    void limitThisProcess()
    {
        ASSERT_TRUE (limited_child::limitThisProcess (limits));
    }

    void readChunk (const Case& c, const std::string& text)
    {
        const auto chunk = chunkAround (text);
        auto p = makeConfiguredProcessor();
        const auto generation = p->noiseSuppressor.noiseProfileGeneration.load();

        limitThisProcess();
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        const auto saved = save (*p);

        EXPECT_EQ (p->noiseSuppressor.noiseProfileGeneration.load(), generation + (c.taken ? 1 : 0));
        if (! c.taken)
        {
            EXPECT_EQ (saved.getSize(), save (*makeConfiguredProcessor()).getSize());
        }
        else
        {
            // What a host saves after taking such a chunk is taken again.
            auto again = makeConfiguredProcessor();
            const auto before = again->noiseSuppressor.noiseProfileGeneration.load();
            again->setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_EQ (again->noiseSuppressor.noiseProfileGeneration.load(), before + 1) << "the state saved after the restore";
        }
    }

    void readProfileFile (const Case& c, const std::string& text)
    {
        const auto folder = makeUniqueTempFolder ("quorvane-hostile");
        folder.createDirectory();
        const auto file = folder.getChildFile ("profile.json");
        file.replaceWithData (text.data(), text.size());

        QuorvaneAudioProcessor p;
        limitThisProcess();
        const auto read = NoiseProfileJson::readFileText (file);
        juce::String error;
        EXPECT_FALSE (p.importNoiseProfileJson (read, error));
        folder.deleteRecursively();

        if (c.taken)
            EXPECT_EQ (read.getNumBytesAsUTF8(), text.size());
        else
            EXPECT_EQ (error, "This is not a supported Quorvane Noise Profile.");
    }
}

TEST (HostileInputLimits, EveryCaseEndsWithinItsTimeAndMemory)
{
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (limited_child::runCase ("HostileInputLimits.DISABLED_OneCaseInThisProcess", caseVariable, i, limits), "") << cases[i].name;
}

// Run only in the child started above.
TEST (HostileInputLimits, DISABLED_OneCaseInThisProcess)
{
    const char* index = std::getenv (caseVariable);
    ASSERT_NE (index, nullptr);
    const auto& c = cases[(size_t) std::atoi (index)];
    SCOPED_TRACE (c.name);

    const auto text = c.make();
    if (c.kind == Kind::chunk)
        readChunk (c, text);
    else
        readProfileFile (c, text);
}

#endif
