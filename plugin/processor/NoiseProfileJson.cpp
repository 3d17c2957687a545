#include "NoiseProfileJson.h"
#include "QuorvaneAudioProcessor.h"
#include "TextGuards.h"
#include "platform/BoundedFileRead.h"

#include <cmath>

namespace
{
    const juce::Identifier formatKey ("format"), versionKey ("version"), fftSizeKey ("fftSize"),
                           sampleRateKey ("sampleRate"), powerKey ("power");

    const char* const unsupportedMessage = "This is not a supported Quorvane Noise Profile.";

    // Rates from the file closer than this to the processor's count as the same rate.
    constexpr double sameRateTolerance = 0.5;
    // How far a processor bin may fall on the file's bin axis and still take the last
    // bin's value: rounding in j * R / u must not turn an exact 512 into silence.
    constexpr double lastBinReach = 512.000000001;

    void writeJsonValue (juce::MemoryOutputStream& out, const juce::var& value, int indent);

    void writeIndent (juce::MemoryOutputStream& out, int indent)
    {
        out.writeRepeatedByte (' ', (size_t) indent);
    }

    void writeJsonArray (juce::MemoryOutputStream& out, const juce::Array<juce::var>& items, int indent)
    {
        out << '[';
        if (! items.isEmpty())
        {
            out << "\r\n";
            for (int i = 0; i < items.size(); ++i)
            {
                writeIndent (out, indent + 2);
                writeJsonValue (out, items.getReference (i), indent + 2);
                out << (i < items.size() - 1 ? ",\r\n" : "\r\n");
            }
            writeIndent (out, indent);
        }
        out << ']';
    }

    void writeJsonObject (juce::MemoryOutputStream& out, const juce::NamedValueSet& members, int indent)
    {
        out << '{' << "\r\n";
        for (int i = 0; i < members.size(); ++i)
        {
            writeIndent (out, indent + 2);
            out << '"' << juce::JSON::escapeString (members.getName (i).toString()) << "\": ";
            writeJsonValue (out, *members.getVarPointerAt (i), indent + 2);
            out << (i < members.size() - 1 ? ",\r\n" : "\r\n");
        }
        writeIndent (out, indent);
        out << '}';
    }

    void writeJsonValue (juce::MemoryOutputStream& out, const juce::var& value, int indent)
    {
        if (value.isString())
            out << '"' << juce::JSON::escapeString (value.toString()) << '"';
        else if (value.isDouble())
            out << NoiseProfileJson::formatDouble (static_cast<double> (value));
        else if (auto* array = value.getArray())
            writeJsonArray (out, *array, indent);
        else if (auto* object = value.getDynamicObject())
            writeJsonObject (out, object->getProperties(), indent);
        else
            out << juce::JSON::toString (value);
    }
}

//==============================================================================
juce::String NoiseProfileJson::formatDouble (double value)
{
    if (! std::isfinite (value))
        return "null";

    const auto magnitude = std::abs (value);

    // Large and tiny magnitudes in exponent notation with 15 decimals; the framework's
    // own form of a double does exactly this for them.
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return juce::var (value).toString();

    if ((double) (int) value == value)
        return juce::String (value, 1);

    // Enough decimals for about 17 significant digits, but never more than 15.
    const int decimals = [magnitude]
    {
        if (magnitude < 1.0e-4) return 20;
        if (magnitude < 1.0e-3) return 19;
        if (magnitude < 1.0e-2) return 18;
        if (magnitude < 1.0e-1) return 17;
        if (magnitude < 1.0)    return 16;
        if (magnitude < 1.0e1)  return 15;
        if (magnitude < 1.0e2)  return 14;
        if (magnitude < 1.0e3)  return 13;
        if (magnitude < 1.0e4)  return 12;
        if (magnitude < 1.0e5)  return 11;
        return 10;
    }();

    auto text = juce::String (value, juce::jmin (decimals, maxDecimalPlaces));

    // Trailing zeros go, but one digit stays after the point.
    const auto point = text.indexOfChar ('.');
    if (point >= 0)
    {
        auto end = text.length();
        while (end > point + 2 && text[end - 1] == '0')
            --end;
        text = text.substring (0, end);
    }
    return text;
}

juce::String NoiseProfileJson::toText (const juce::var& document)
{
    juce::MemoryOutputStream out;
    writeJsonValue (out, document, 0);
    return out.toString();
}

bool NoiseProfileJson::convertRate (const NoiseProfile& fileProfile, double fileRate, double processorRate, NoiseProfile& result)
{
    if (std::abs (fileRate - processorRate) < sameRateTolerance)
    {
        result = fileProfile;
        return false;
    }

    constexpr int lastBin = noiseProfileBins - 1;
    for (int j = 0; j <= lastBin; ++j)
    {
        // The processor's bin j on the file's bin axis.
        const double m = (double) j * processorRate / fileRate;

        if (m < (double) lastBin)
        {
            const int i = juce::jlimit (0, lastBin, (int) std::floor (m));
            const int i2 = std::min (i + 1, lastBin);
            const auto f = (float) (m - (double) i);
            result[(size_t) j] = (fileProfile[(size_t) i2] - fileProfile[(size_t) i]) * f + fileProfile[(size_t) i];
        }
        else if (m <= lastBinReach)
        {
            result[(size_t) j] = fileProfile[(size_t) lastBin];
        }
        else
        {
            result[(size_t) j] = 0.0f; // above the file's highest bin
        }
    }
    return true;
}

juce::String NoiseProfileJson::readFileText (const juce::File& file)
{
    // An empty file holds no profile, and a named pipe or a device can keep a reader
    // waiting forever or feed it without end.
    juce::MemoryBlock bytes;
    if (! BoundedFileRead::readWholeFile (file, maxFileBytes, bytes))
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto numBytes = bytes.getSize();
    const bool utf16 = numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                                     || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data));
    if (! utf16 && ! TextGuards::isValidUtf8 (data, numBytes))
        return {};

    return juce::String::createStringFromData (data, (int) numBytes);
}

//==============================================================================
juce::String QuorvaneAudioProcessor::exportNoiseProfileJson() const
{
    const auto pending = noiseSuppressor.readPendingProfile();
    if (! pending.ready)
        return {};

    juce::Array<juce::var> power;
    power.ensureStorageAllocated ((int) pending.values.size());
    for (const auto v : pending.values)
        power.add ((double) v);

    auto* object = new juce::DynamicObject();
    juce::var document (object);
    object->setProperty (formatKey, NoiseProfileJson::formatName);
    object->setProperty (versionKey, 1);
    object->setProperty (fftSizeKey, NoiseSuppressor::fftSize);
    object->setProperty (sampleRateKey, currentSampleRate);
    object->setProperty (powerKey, power);

    return NoiseProfileJson::toText (document);
}

bool QuorvaneAudioProcessor::importNoiseProfileJson (const juce::String& text, juce::String& error)
{
    // The parser has no message for input it cannot take safely; such a text is no
    // profile this plug-in could have written.
    const auto readable = TextGuards::readableJsonText (text);
    if (! readable.has_value())
    {
        error = unsupportedMessage;
        return false;
    }

    juce::var document;
    if (const auto parsed = juce::JSON::parse (*readable, document); parsed.failed())
    {
        error = "Invalid JSON: " + parsed.getErrorMessage();
        return false;
    }

    auto* object = document.getDynamicObject();
    if (object == nullptr
        || document.getProperty (formatKey, {}).toString() != NoiseProfileJson::formatName
        || TextGuards::toInt (document.getProperty (versionKey, {})) != 1
        || TextGuards::toInt (document.getProperty (fftSizeKey, {})) != NoiseSuppressor::fftSize)
    {
        error = unsupportedMessage;
        return false;
    }

    const auto fileRate = TextGuards::toDouble (document.getProperty (sampleRateKey, {}));
    if (! std::isfinite (fileRate) || fileRate < NoiseProfileJson::lowestFileRate || fileRate > NoiseProfileJson::highestFileRate)
    {
        error = "The profile has an invalid sample rate.";
        return false;
    }

    const auto* power = document.getProperty (powerKey, {}).getArray();
    if (power == nullptr || power->size() != noiseProfileBins)
    {
        error = "The profile spectrum is incomplete.";
        return false;
    }

    NoiseProfile fileProfile {};
    for (int k = 0; k < noiseProfileBins; ++k)
    {
        const auto v = TextGuards::toDouble (power->getReference (k));
        // A value beyond the float range would be stored as infinity, and an exported
        // file could then never be imported again.
        if (! std::isfinite (v) || v < 0.0 || ! TextGuards::roundsToFiniteFloat (v))
        {
            error = "The profile contains invalid spectrum data.";
            return false;
        }
        fileProfile[(size_t) k] = TextGuards::narrowToFloat (v);
    }

    NoiseProfile converted {};
    NoiseProfileJson::convertRate (fileProfile, fileRate, currentSampleRate, converted);

    for (auto& v : converted)
        v = v > 0.0f ? v : 0.0f;

    noiseSuppressor.writePendingProfile (converted, true, 1.0f);
    error.clear();
    return true;
}
