/*
 * Tests the processor's noise profile JSON: the exact text that export writes, the digits its
 * numbers keep, the order in which import reports errors, and how a profile saved at one sample
 * rate is mapped onto the bins of another. The helpers below build documents as plain strings, so
 * each test can drop a member or plant one bad value. exportedAt and importedAt pair two
 * processors, one writing the file at one rate and one reading it at another. Import writes only
 * the pending profile, which pendingOf reads back, so every check compares against that profile
 * and nothing else.
 */
#include "NoiseProfileJson.h"
#include "PluginStateTestSupport.h"
#include "RandomDraws.h"

#include <cmath>
#include <random>

using namespace state_test;

namespace
{
    // A document in the file's layout with any members; numbers are written as given.
    std::string documentWith (const std::string& format, const std::string& version, const std::string& fftSize,
                              const std::string& sampleRate, const std::string& power)
    {
        // Members are joined in the order of the calls below, and an empty value leaves its member
        // out, which is how the tests build a document with a missing member.
        std::string text = "{";
        auto add = [&text] (const std::string& key, const std::string& value)
        {
            if (value.empty())
                return;
            // Any size above one means a member already follows the opening brace, so only the
            // first member goes without a separator.
            if (text.size() > 1)
                text += ", ";
            text += "\"" + key + "\": " + value;
        };
        add ("format", format);
        add ("version", version);
        add ("fftSize", fftSize);
        add ("sampleRate", sampleRate);
        add ("power", power);
        return text + "}";
    }

    // Entry k holds k + 1, so a value found in the pending profile gives its bin away (bin 100
    // holds 101). The one entry at specialIndex takes the special text instead, and the default of
    // -1 matches no index.
    std::string powerArray (int count, const std::string& special = {}, int specialIndex = -1)
    {
        std::string text = "[";
        for (int k = 0; k < count; ++k)
        {
            if (k > 0)
                text += ",";
            text += k == specialIndex ? special : std::to_string (k + 1);
        }
        return text + "]";
    }

    // Each default is built again on every call. The 513 entries fill every bin of a 1024-point
    // transform (1024 / 2 + 1), the only length import accepts.
    std::string validDocument (const std::string& sampleRate = "48000", const std::string& power = powerArray (513))
    {
        return documentWith ("\"Quorvane Noise Profile\"", "1", "1024", sampleRate, power);
    }

    bool import (QuorvaneAudioProcessor& p, const std::string& text, juce::String& error)
    {
        // The text reaches the processor as UTF-8, the way a file's text would.
        return p.importNoiseProfileJson (juce::String (juce::CharPointer_UTF8 (text.c_str())), error);
    }

    NoiseProfile pendingOf (QuorvaneAudioProcessor& p) { return p.noiseSuppressor.readPendingProfile().values; }

    // Each bin holds half of one more than its index, so neighbouring bins always differ and any
    // interpolation between them is visible. Bin 0 holds 0.5 and bin 512 holds 256.5.
    NoiseProfile rampProfile()
    {
        NoiseProfile profile {};
        for (size_t k = 0; k < profile.size(); ++k)
            profile[k] = (float) (k + 1) * 0.5f;
        return profile;
    }

    std::string exportedAt (double rate, const NoiseProfile& profile)
    {
        // The source processor's current rate is the rate written into the file, so the rate tests
        // can set the file's rate freely.
        QuorvaneAudioProcessor source;
        source.currentSampleRate = rate;
        source.noiseSuppressor.writePendingProfile (profile, true, 1.0f);
        return source.exportNoiseProfileJson().toStdString();
    }

    NoiseProfile importedAt (double rate, const std::string& text)
    {
        QuorvaneAudioProcessor p;
        p.currentSampleRate = rate;
        juce::String error;
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value. A failed import still returns a profile, and the caller's comparison
        // fails as well.
        EXPECT_TRUE (import (p, text, error)) << error;
        return pendingOf (p);
    }
}

//==============================================================================
TEST (NoiseProfileJsonExport, IsEmptyWithoutAReadyProfile)
{
    QuorvaneAudioProcessor p;
    EXPECT_TRUE (p.exportNoiseProfileJson().isEmpty());

    p.noiseSuppressor.writePendingProfile (rampProfile(), true, 1.0f);
    EXPECT_TRUE (p.exportNoiseProfileJson().isNotEmpty());

    p.clearNoiseProfile();
    EXPECT_TRUE (p.exportNoiseProfileJson().isEmpty());
}

TEST (NoiseProfileJsonExport, WritesTheDocumentedLayout)
{
    NoiseProfile profile {};
    profile[0] = 0.0f;
    profile[1] = 0.5f;
    profile[2] = 3.0f;
    profile[3] = 65408.0f;
    profile[4] = 0.1f;
    profile[5] = 1.5e7f;
    profile[6] = 2.0e-6f;
    profile[512] = 12.25f;

    QuorvaneAudioProcessor p;
    p.noiseSuppressor.writePendingProfile (profile, true, 1.0f);
    // Export must leave every part of the snapshot as it was.
    const auto before = Snapshot::of (p);
    const auto text = p.exportNoiseProfileJson().toStdString();
    expectUnchanged (before, Snapshot::of (p), "export changes nothing");

    const std::string head = "{\r\n"
                             "  \"format\": \"Quorvane Noise Profile\",\r\n"
                             "  \"version\": 1,\r\n"
                             "  \"fftSize\": 1024,\r\n"
                             "  \"sampleRate\": 48000.0,\r\n"
                             "  \"power\": [\r\n"
                             "    0.0,\r\n"
                             "    0.5,\r\n"
                             "    3.0,\r\n"
                             "    65408.0,\r\n"
                             "    0.100000001490116,\r\n"
                             "    1.5e7,\r\n"
                             "    1.999999994950485e-6,\r\n"
                             "    0.0,\r\n";
    EXPECT_EQ (text.substr (0, head.size()), head);

    const std::string tail = "    0.0,\r\n    12.25\r\n  ]\r\n}";
    ASSERT_GE (text.size(), tail.size());
    EXPECT_EQ (text.substr (text.size() - tail.size()), tail);

    // 5 member lines, the braces, the array's 513 lines and its closing line.
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 1 + 5 + 513 + 1);
    // Equal counts of the two characters, together with the checks on head and tail, tie each line
    // ending to a CRLF pair.
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), std::count (text.begin(), text.end(), '\r'));
    for (const char c : text)
        ASSERT_TRUE ((unsigned char) c < 128) << "only ASCII";
}

// The cases fix where the notation changes. 123456.789 stays in fixed notation while 1234567 and
// 1e6 switch to an exponent. 1.5e-5 prints as 0.000015 while 1e-5 takes an exponent, and thirds
// are rounded at the fifteenth decimal.
TEST (NoiseProfileJsonExport, NumbersHaveAtMostFifteenDecimals)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        { 0.0,                  "0.0" },
        { 48000.0,              "48000.0" },
        { 44100.0,              "44100.0" },
        { 0.5,                  "0.5" },
        { 1.0 / 3.0,            "0.333333333333333" },
        { 2.0 / 3.0,            "0.666666666666667" },
        { 0.0123456789012345678, "0.012345678901235" },
        { 1.5e-5,               "0.000015" },
        { 1.0e-5,               "1.0e-5" },
        { 3.14159265358979,     "3.14159265358979" },
        { 123456.789,           "123456.789" },
        { 1.0e6,                "1.0e6" },
        { 1234567.0,            "1.234567e6" },
        { (double) std::numeric_limits<float>::max(), "3.402823466385289e38" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NoiseProfileJson::formatDouble (c.value), c.text) << c.value;
}

TEST (NoiseProfileJson, ExportThenImportAtTheSameRateIsBitExact)
{
    // A fixed seed makes a failure repeatable. The exponents run from the smallest subnormal's
    // power up to the largest float's.
    std::mt19937 rng (20240611);
    std::uniform_int_distribution<int> exponent (-149, 127);
    std::uniform_real_distribution<double> mantissa (1.0, 2.0);

    for (const double rate : { 48000.0, 44100.0, 8000.0, 384000.0, 96000.0 })
    {
        NoiseProfile profile {};
        for (auto& v : profile)
            v = (float) quorvane_test::drawScaled (rng, mantissa, exponent);
        // The fixed edge values overwrite the first seven random ones, so the same bins are tested
        // at every rate.
        profile[0] = 0.0f;
        profile[1] = std::numeric_limits<float>::denorm_min();
        profile[2] = std::numeric_limits<float>::min();
        profile[3] = std::numeric_limits<float>::max();
        profile[4] = 1.0e-5f;
        profile[5] = 1.0e6f;
        profile[6] = 0.1f;

        // Export and import use the same rate, so no conversion takes place. Bit-exact equality
        // then shows that the printed digits bring each float back unchanged.
        const auto text = exportedAt (rate, profile);
        EXPECT_TRUE (sameProfile (importedAt (rate, text), profile)) << rate;
    }
}

//==============================================================================
TEST (NoiseProfileJsonImport, ErrorsAreReportedInOrderAndChangeNothing)
{
    struct Case { const char* name; std::string text; const char* error; };
    const std::string notSupported = "This is not a supported Quorvane Noise Profile.";
    const std::string badRate = "The profile has an invalid sample rate.";
    const std::string incomplete = "The profile spectrum is incomplete.";
    const std::string badData = "The profile contains invalid spectrum data.";
    const auto fmt = std::string ("\"Quorvane Noise Profile\"");

    // The cases follow the order of the checks. Format, version and size are refused as not
    // supported before the rate is looked at, and the rate before the spectrum's length, and the
    // length before its values. The empty text is refused as not supported, not as invalid JSON.
    const std::vector<Case> cases = {
        { "not JSON",                    "hello",                                          "Invalid JSON: " },
        { "unterminated object",         "{\"format\": ",                                  "Invalid JSON: " },
        { "top-level array",             "[1, 2, 3]",                                      notSupported.c_str() },
        { "top-level array of a document", "[" + validDocument() + "]",                   notSupported.c_str() },
        { "empty text",                  "",                                               notSupported.c_str() },
        { "wrong format",                documentWith ("\"Quorvane noise profile\"", "1", "1024", "48000", powerArray (513)), notSupported.c_str() },
        { "missing format",              documentWith ("", "1", "1024", "48000", powerArray (513)), notSupported.c_str() },
        { "version 2",                   documentWith (fmt, "2", "1024", "48000", powerArray (513)), notSupported.c_str() },
        { "missing version",             documentWith (fmt, "", "1024", "48000", powerArray (513)), notSupported.c_str() },
        { "huge version",                documentWith (fmt, "4294967297", "1024", "48000", powerArray (513)), notSupported.c_str() },
        { "fftSize 2048",                documentWith (fmt, "1", "2048", "48000", powerArray (513)), notSupported.c_str() },
        { "fftSize 1023.9",              documentWith (fmt, "1", "1023.9", "48000", powerArray (513)), notSupported.c_str() },
        // The rate is checked before the spectrum.
        { "rate 7999.99",                documentWith (fmt, "1", "1024", "7999.99", powerArray (3)), badRate.c_str() },
        { "rate 384000.01",              validDocument ("384000.01"),                      badRate.c_str() },
        { "rate missing",                validDocument (""),                               badRate.c_str() },
        { "rate infinite",               validDocument ("1e400"),                          badRate.c_str() },
        { "rate text nan",               validDocument ("\"nan\""),                        badRate.c_str() },
        { "rate negative",               validDocument ("-48000"),                         badRate.c_str() },
        { "power missing",               validDocument ("48000", ""),                      incomplete.c_str() },
        { "power not an array",          validDocument ("48000", "{\"0\": 1}"),           incomplete.c_str() },
        { "512 powers",                  validDocument ("48000", powerArray (512)),        incomplete.c_str() },
        { "514 powers",                  validDocument ("48000", powerArray (514)),        incomplete.c_str() },
        { "negative power",              validDocument ("48000", powerArray (513, "-0.001", 17)), badData.c_str() },
        { "infinite power",              validDocument ("48000", powerArray (513, "1e400", 512)), badData.c_str() },
        { "power text inf",              validDocument ("48000", powerArray (513, "\"inf\"", 0)), badData.c_str() },
        { "power beyond float range",    validDocument ("48000", powerArray (513, "3.5e38", 40)), badData.c_str() },
        { "power far beyond float range", validDocument ("48000", powerArray (513, "1e300", 40)), badData.c_str() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeConfiguredProcessor();
        const auto before = Snapshot::of (*p);
        // A leftover text makes sure every failure overwrites the error.
        juce::String error = "previous text";
        EXPECT_FALSE (import (*p, c.text, error));
        const std::string expected = c.error;
        // Only the prefix of a parser error is fixed. A length above 14, the prefix's length,
        // requires some message after it.
        if (expected == "Invalid JSON: ")
            EXPECT_TRUE (error.startsWith ("Invalid JSON: ") && error.length() > 14) << error;
        else
            EXPECT_EQ (error.toStdString(), expected);
        // A refused document leaves the processor's whole state as it was before the import.
        expectUnchanged (before, Snapshot::of (*p), c.name);
    }
}

TEST (NoiseProfileJsonImport, InvalidJsonCarriesTheParsersMessage)
{
    QuorvaneAudioProcessor p;
    juce::String error;
    ASSERT_FALSE (import (p, "{\"format\" 1}", error));

    juce::var unused;
    // The same text is parsed again to get the parser's own message, which import must append to
    // the prefix.
    const auto parserMessage = juce::JSON::parse ("{\"format\" 1}", unused).getErrorMessage();
    EXPECT_EQ (error, "Invalid JSON: " + parserMessage);
    EXPECT_TRUE (parserMessage.isNotEmpty());
}

TEST (NoiseProfileJsonImport, AcceptsTheFrameworksLenientConversions)
{
    const auto fmt = std::string ("\"Quorvane Noise Profile\"");
    struct Case { const char* name; std::string text; };
    const std::vector<Case> cases = {
        { "version 1.0",             documentWith (fmt, "1.0", "1024", "48000", powerArray (513)) },
        { "version text",            documentWith (fmt, "\"1\"", "1024", "48000", powerArray (513)) },
        { "version 1.9",             documentWith (fmt, "1.9", "1024", "48000", powerArray (513)) },
        { "fftSize 1024.5",          documentWith (fmt, "1", "1024.5", "48000", powerArray (513)) },
        { "fftSize text",            documentWith (fmt, "1", "\"1024\"", "48000", powerArray (513)) },
        { "rate text",               validDocument ("\"48000\"") },
        { "rate exactly 8000",       validDocument ("8000") },
        { "rate exactly 384000",     validDocument ("384000") },
        { "negative zero power",     validDocument ("48000", powerArray (513, "-0.0", 9)) },
        { "largest float power",     validDocument ("48000", powerArray (513, "3.4028235e38", 9)) },
        { "members in another order and extra ones",
          "{\"power\": " + powerArray (513) + ", \"extra\": [[{}]], \"sampleRate\": 48000, \"fftSize\": 1024, "
          "\"version\": 1, \"format\": \"Quorvane Noise Profile\"}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeConfiguredProcessor();
        // Clearing first means a ready profile and full progress can only come from the import.
        p->clearNoiseProfile();
        const int generation = p->noiseSuppressor.noiseProfileGeneration.load();
        juce::String error = "previous text";
        ASSERT_TRUE (import (*p, c.text, error)) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_TRUE (p->isNoiseProfileReady());
        EXPECT_EQ (p->getNoiseProfileProgress(), 1.0f);
        // Each accepted import raises the profile generation by exactly one.
        EXPECT_EQ (p->noiseSuppressor.noiseProfileGeneration.load(), generation + 1);
        // Import does not reset this parameter, which keeps the value the configured processor
        // had.
        EXPECT_EQ (parameter (*p, "tailLength"), 420.0f) << "parameters are not touched";
    }

    QuorvaneAudioProcessor p;
    juce::String error;
    ASSERT_TRUE (import (p, validDocument ("48000", powerArray (513, "-0.0", 9)), error));
    // Negative zero is stored with the bits of positive zero.
    EXPECT_TRUE (sameBits (pendingOf (p)[9], 0.0f));
    ASSERT_TRUE (import (p, validDocument ("48000", powerArray (513, "3.4028235e38", 9)), error));
    // The largest float, written in decimal, is read back exactly.
    EXPECT_EQ (pendingOf (p)[9], std::numeric_limits<float>::max());
}

TEST (NoiseProfileJsonImport, LeavesLearningAndTheActiveProfileAlone)
{
    QuorvaneAudioProcessor p;
    // A learning run is in progress and an active profile is ready, and the import must leave both
    // as they are.
    p.noiseSuppressor.learning.store (true);
    p.noiseSuppressor.activeProfile.fill (7.0f);
    p.noiseSuppressor.activeReady = true;
    juce::String error;
    ASSERT_TRUE (import (p, validDocument(), error)) << error;
    EXPECT_TRUE (p.isLearningNoiseProfile());
    EXPECT_EQ (p.noiseSuppressor.activeProfile[100], 7.0f);
    // The imported value lands in the pending profile: powerArray put 101 in bin 100.
    EXPECT_EQ (pendingOf (p)[100], 101.0f);
}

//==============================================================================
TEST (NoiseProfileJsonRate, CloserThanHalfAHertzIsCopied)
{
    const auto profile = rampProfile();
    // Files whose rates differ from the processor's by less than half a hertz are taken bit for
    // bit.
    EXPECT_TRUE (sameProfile (importedAt (48000.0, exportedAt (48000.4, profile)), profile));
    EXPECT_TRUE (sameProfile (importedAt (48000.0, exportedAt (47999.6, profile)), profile));

    // At half a hertz it is converted: bin j sits at j * 48000 / 48000.5 on the file's axis.
    const auto converted = importedAt (48000.0, exportedAt (48000.5, profile));
    EXPECT_FALSE (sameProfile (converted, profile));
    // For bin 400, m is about 399.996, so the value lies almost all the way from bin 399 to bin
    // 400. The expected value is computed in float in the same order as the conversion, because
    // the equality is exact.
    const double m = 400.0 * 48000.0 / 48000.5;
    const auto f = (float) (m - 399.0);
    EXPECT_EQ (converted[400], (profile[400] - profile[399]) * f + profile[399]);
}

TEST (NoiseProfileJsonRate, FromNinetySixToFortyEightKilohertz)
{
    const auto profile = rampProfile();
    // The file's rate is twice the processor's, so file index m is j * 48000 / 96000 = j / 2.
    // Every processor bin, even the last, finds file data, since m never passes 256.
    const auto q = importedAt (48000.0, exportedAt (96000.0, profile));
    for (int j = 0; j <= 512; ++j)
    {
        // m = j / 2: even bins land on file bins, odd ones halfway between two.
        const int i = j / 2;
        const auto expected = (j % 2 == 0) ? profile[(size_t) i]
                                           : (profile[(size_t) i + 1] - profile[(size_t) i]) * 0.5f + profile[(size_t) i];
        ASSERT_EQ (q[(size_t) j], expected) << j;
    }
}

TEST (NoiseProfileJsonRate, FromFortyFourToFortyEightKilohertz)
{
    const auto profile = rampProfile();
    const auto q = importedAt (48000.0, exportedAt (44100.0, profile));
    // m = j * 48000 / 44100 reaches about 511.56 at j = 470, so i + 1 stays within the file's 513
    // entries.
    for (int j = 0; j <= 470; ++j)
    {
        const double m = (double) j * 48000.0 / 44100.0;
        const int i = (int) std::floor (m);
        const auto f = (float) (m - (double) i);
        ASSERT_EQ (q[(size_t) j], (profile[(size_t) i + 1] - profile[(size_t) i]) * f + profile[(size_t) i]) << j;
    }
    // From j = 471, m is about 512.65, past the file's last bin, and such bins are set to zero.
    for (int j = 471; j <= 512; ++j)
        ASSERT_EQ (q[(size_t) j], 0.0f) << j;
}

TEST (NoiseProfileJsonRate, FromFortyEightToNinetySixKilohertz)
{
    const auto profile = rampProfile();
    // The processor's rate is twice the file's, so m = 2j is always a whole number and each bin
    // copies a file bin with no blending.
    const auto q = importedAt (96000.0, exportedAt (48000.0, profile));
    for (int j = 0; j <= 255; ++j)
    {
        const double m = (double) j * 2.0;
        ASSERT_EQ (q[(size_t) j], profile[(size_t) m]) << j;
    }
    EXPECT_EQ (q[256], profile[512]) << "m is exactly 512: the file's last value";
    // Bins whose m lies past 512 have no file data and are zero.
    for (int j = 257; j <= 512; ++j)
        ASSERT_EQ (q[(size_t) j], 0.0f) << j;
}

TEST (NoiseProfileJsonRate, RoundingJustAboveTheLastBinStillTakesItsValue)
{
    // A rate pair whose exact ratio puts processor bin 384 on file bin 512, but whose
    // double arithmetic lands a hair above it.
    double u = 0.0, r = 0.0;
    // The search stops at the first candidate that works. The ratio is exactly 4/3, which maps bin
    // 384 to file bin 512, but the double product may land a little above 512.
    for (double candidate = 8000.37; candidate < 384000.0 && u == 0.0; candidate += 1.13)
    {
        const double rate = candidate * 4.0 / 3.0;
        const double m = 384.0 * rate / candidate;
        if (m > 512.0 && m <= 512.000000001)
        {
            u = candidate;
            r = rate;
        }
    }
    ASSERT_NE (u, 0.0) << "no rate pair found";

    const auto profile = rampProfile();
    NoiseProfile q {};
    // The arguments follow m = j * processor rate / file rate from the tests above, so u is the
    // file's rate and r the processor's. A result just above 512 must still take the last file
    // value rather than zero.
    ASSERT_TRUE (NoiseProfileJson::convertRate (profile, u, r, q));
    EXPECT_EQ (q[384], profile[512]);
    // The next bin lies well past the file's last bin and stays zero.
    EXPECT_EQ (q[385], 0.0f);
}
