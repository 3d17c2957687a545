/*
 * Helpers for the tests of saved state and profile files. They build and unpack state chunks, set
 * up a processor whose parameters, pending noise profile and hiss record all hold known values,
 * and capture a Snapshot of every field a restore or an import could touch. A test typically
 * builds a configured processor, takes a Snapshot, feeds it a chunk through restore, takes a
 * second Snapshot and passes both to expectUnchanged.
 */
#pragma once

// Shared by the saved-state and profile-file tests: chunk building, a processor with a
// known non-default state, and a snapshot of everything a restore or an import may
// change, so "nothing changed" is one comparison.

#include "QuorvaneAudioProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace state_test
{
    // The order and count must match Snapshot::parameters, which has seven slots filled by index
    // from this list, and expectUnchanged names a failing slot by the same index.
    inline constexpr const char* parameterIds[] = { "gate", "hiss", "tight", "decimator", "tail", "tailLength", "bypass" };

    // Compares bit patterns, not values: +0 and -0 count as different, and a NaN counts as equal
    // to a NaN with the same bits, which operator== would reject.
    inline bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    // Compares a.size() floats by their bytes, so both profiles must be of the same type and size.
    inline bool sameProfile (const NoiseProfile& a, const NoiseProfile& b)
    {
        return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
    }

    inline void setParameter (QuorvaneAudioProcessor& p, const char* id, float raw) { quorvane_test::setRaw (p, id, raw); }
    inline float parameter (const QuorvaneAudioProcessor& p, const char* id) { return quorvane_test::getRaw (p, id); }

    // A profile whose values differ in every bin and cover tiny, ordinary and huge powers.
    inline NoiseProfile distinctProfile()
    {
        // Each bin is (1 + k/1024) scaled by 2^(k%97 - 60), tripled when k is a multiple of five,
        // so exponents run from -60 to 36; for k = 5 that is 1.0048828125 × 2^-55 × 3.
        NoiseProfile profile {};
        for (size_t k = 0; k < profile.size(); ++k)
            profile[k] = (float) std::ldexp (1.0 + (double) k / 1024.0, (int) (k % 97) - 60) * (k % 5 == 0 ? 3.0f : 1.0f);
        // The first three bins are then overwritten with zero, the smallest denormal and the
        // largest float, so any save format must carry these extremes unchanged.
        profile[0] = 0.0f;
        profile[1] = std::numeric_limits<float>::denorm_min();
        profile[2] = std::numeric_limits<float>::max();
        return profile;
    }

    // Holds a copy of every value a restore or an import may change: the raw parameters in
    // parameterIds order, the pending profile with its ready flag, the learn progress, the profile
    // generation counter, the hiss record, and the parameter tree as XML text.
    struct Snapshot
    {
        std::array<float, 7> parameters {};
        NoiseProfile profile {};
        bool ready = false;
        float progress = 0.0f;
        int generation = 0;
        HissLearnRecord hiss;
        std::string tree;

        static Snapshot of (QuorvaneAudioProcessor& p)
        {
            Snapshot s;
            for (size_t i = 0; i < s.parameters.size(); ++i)
                s.parameters[i] = parameter (p, parameterIds[i]);
            const auto pending = p.noiseSuppressor.readPendingProfile();
            s.profile = pending.values;
            s.ready = pending.ready;
            s.progress = p.getNoiseProfileProgress();
            s.generation = p.noiseSuppressor.noiseProfileGeneration.load();
            s.hiss = p.hissLearn;
            s.tree = p.parameterState.state.toXmlString().toStdString();
            return s;
        }
    };

    inline bool sameHiss (const HissLearnRecord& a, const HissLearnRecord& b)
    {
        // Compares every byte of the record, so each float field is compared by bit pattern, as
        // sameBits does.
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    inline void expectUnchanged (const Snapshot& before, const Snapshot& after, const std::string& what)
    {
        // Labels any failure below with `what`, so a test can check many inputs in a loop and
        // still tell which one changed state.
        SCOPED_TRACE (what);
        for (size_t i = 0; i < before.parameters.size(); ++i)
            EXPECT_TRUE (sameBits (before.parameters[i], after.parameters[i])) << parameterIds[i];
        EXPECT_TRUE (sameProfile (before.profile, after.profile));
        EXPECT_EQ (before.ready, after.ready);
        EXPECT_TRUE (sameBits (before.progress, after.progress));
        EXPECT_EQ (before.generation, after.generation);
        EXPECT_TRUE (sameHiss (before.hiss, after.hiss));
        EXPECT_EQ (before.tree, after.tree);
    }

    // A processor whose every restorable field differs from a fresh one.
    inline std::unique_ptr<QuorvaneAudioProcessor> makeConfiguredProcessor()
    {
        auto p = std::make_unique<QuorvaneAudioProcessor>();
        setParameter (*p, "gate", 0.8f);
        setParameter (*p, "hiss", 0.6f);
        setParameter (*p, "tight", 0.25f);
        setParameter (*p, "decimator", 0.125f);
        setParameter (*p, "tail", 1.0f);
        setParameter (*p, "tailLength", 420.0f);
        setParameter (*p, "bypass", 1.0f);
        // Installs the distinct profile as the pending profile, so a restore that wrongly clears
        // or rewrites it shows up in sameProfile.
        p->noiseSuppressor.writePendingProfile (distinctProfile(), true, 1.0f);

        auto& h = p->hissLearn;
        // The fresh defaults are count 0, noiseDb -90 and all bands zero; every value here
        // differs, e.g. band 1 gets freq 2001, q 4, depth -13 and peak -39.
        h.count = 2;
        h.noiseDb = -71.25f;
        for (int i = 0; i < 3; ++i)
        {
            h.freq[i] = 1000.5f * (float) (i + 1);
            h.q[i] = 3.0f + (float) i;
            h.depth[i] = -6.5f * (float) (i + 1);
            h.peak[i] = -40.0f + (float) i;
        }
        return p;
    }

    inline juce::MemoryBlock save (QuorvaneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    inline void restore (QuorvaneAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The framework's chunk around any text: magic, length, text, zero byte.
    inline juce::MemoryBlock chunkAround (const std::string& text)
    {
        juce::MemoryBlock block;
        // Both header words are stored little-endian on any host.
        const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
        const juce::uint32 length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        block.append (&magic, 4);
        block.append (&length, 4);
        block.append (text.data(), text.size());
        // Appends one byte, the terminator of the empty literal, after the text.
        block.append ("", 1);
        return block;
    }

    inline std::string textOf (const juce::MemoryBlock& chunk)
    {
        // Skips the 8-byte header and drops the trailing zero byte; for text "abc" the chunk is 12
        // bytes and this returns 3 characters from offset 8. The chunk must be at least 9 bytes
        // long.
        return std::string (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 9);
    }

    inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& chunk)
    {
        return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    }

    inline juce::MemoryBlock chunkOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }
}
