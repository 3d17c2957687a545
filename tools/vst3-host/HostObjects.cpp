/*
 * Implements the host-side objects declared in HostObjects.h: keyed attribute storage, messages
 * that carry an attribute list, a host application that reports its name and makes messages and
 * attribute lists on request, a growable byte stream, and parameter-change queues for one process
 * call. Methods report through the interface's result codes: kResultOk on success, kResultFalse
 * for a missing key or index, kInvalidArgument for bad arguments, and kNotImplemented for classes
 * the host does not make. An object made by createInstance is handed over with its single starting
 * reference, which the caller then owns.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cstring>

namespace host
{
// Copies characters up to the terminating zero and turns each one at or above 128 into '?'; a null
// pointer gives an empty string. For example, "Gain ÷2" becomes "Gain ?2".
std::string toAscii (const Vst::TChar* text)
{
    std::string result;
    if (text == nullptr)
        return result;
    for (; *text != 0; ++text)
        result += (*text < 128) ? (char) *text : '?';
    return result;
}

//==============================================================================
tresult PLUGIN_API AttributeList::setInt (AttrID id, int64 value) { ints[id] = value; return kResultOk; }
// Setting a key again replaces its earlier value.
tresult PLUGIN_API AttributeList::setFloat (AttrID id, double value) { floats[id] = value; return kResultOk; }

namespace
{
    // Shared by the int and float getters. When the key is absent it returns kResultFalse and
    // leaves the caller's value untouched.
    template <typename Map, typename Value>
    tresult lookUp (const Map& map, const char* id, Value& value)
    {
        const auto it = map.find (id);
        if (it == map.end())
            return kResultFalse;
        value = it->second;
        return kResultOk;
    }
}

tresult PLUGIN_API AttributeList::getInt (AttrID id, int64& value) { return lookUp (ints, id, value); }
tresult PLUGIN_API AttributeList::getFloat (AttrID id, double& value) { return lookUp (floats, id, value); }

// A null string is stored as empty text, so a later getString still finds the key.
tresult PLUGIN_API AttributeList::setString (AttrID id, const Vst::TChar* string)
{
    strings[id] = string != nullptr ? std::basic_string<Vst::TChar> (string) : std::basic_string<Vst::TChar>();
    return kResultOk;
}

// sizeInBytes counts bytes, not characters: 256 bytes hold 128 UTF-16 units, so at most 127 are
// copied and a terminating zero is added, which cuts longer text short. A buffer too small for
// even the terminator is refused.
tresult PLUGIN_API AttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    auto it = strings.find (id);
    if (it == strings.end() || string == nullptr || sizeInBytes < sizeof (Vst::TChar))
        return kResultFalse;
    const auto capacity = sizeInBytes / sizeof (Vst::TChar);
    const auto count = std::min<size_t> (it->second.size(), capacity - 1);
    std::copy_n (it->second.data(), count, string);
    string[count] = 0;
    return kResultOk;
}

// Copies the bytes, so the caller's buffer may go away afterwards. Null data stores an empty block
// whatever size is given.
tresult PLUGIN_API AttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    binaries[id] = std::vector<char> (bytes, bytes + (bytes != nullptr ? sizeInBytes : 0));
    return kResultOk;
}

// Hands out a pointer into the stored copy. The pointer stays valid until the same key is set
// again or the list is destroyed.
tresult PLUGIN_API AttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    auto it = binaries.find (id);
    if (it == binaries.end())
        return kResultFalse;
    data = it->second.data();
    sizeInBytes = (uint32) it->second.size();
    return kResultOk;
}

//==============================================================================
Message::Message() : attributes (new AttributeList()) {}

// String128 holds 128 units, so the name is cut to 127 characters and zero-terminated. Each byte
// of the name is widened to one UTF-16 unit as it is.
tresult PLUGIN_API HostApplication::getName (Vst::String128 text)
{
    size_t i = 0;
    for (; i < name.size() && i < 127; ++i)
        text[i] = (Vst::TChar) name[i];
    text[i] = 0;
    return kResultOk;
}

// Makes only a Message or an AttributeList, each requested with the same ID as both class and
// interface. The new object's starting reference goes to the caller, and messagesCreated counts
// only the messages.
tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID iid, void** obj)
{
    *obj = nullptr;
    const FUID classId = FUID::fromTUID (cid);
    const FUID interfaceId = FUID::fromTUID (iid);

    if (classId == Vst::IMessage::iid && interfaceId == Vst::IMessage::iid)
    {
        *obj = static_cast<Vst::IMessage*> (new Message());
        ++messagesCreated;
        return kResultOk;
    }

    if (classId == Vst::IAttributeList::iid && interfaceId == Vst::IAttributeList::iid)
    {
        *obj = static_cast<Vst::IAttributeList*> (new AttributeList());
        return kResultOk;
    }

    return kNotImplemented;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Reads at most what lies between position and the end; a position at or past the end reads
    // zero bytes and still returns kResultOk. For example, with 10 bytes stored, position 8 and a
    // request for 5, it reads 2 bytes and moves to 10.
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const auto available = std::max<int64> (0, (int64) data.size() - position);
    const auto count = (int32) std::min<int64> (numBytes, available);
    if (count > 0)
        std::memcpy (buffer, data.data() + position, (size_t) count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

// Writes at position and grows the data when the write runs past its end. After a seek past the
// end, the gap left by a write is filled with zero bytes by resize.
tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const auto end = position + numBytes;
    if (end > (int64) data.size())
        data.resize ((size_t) end);
    if (numBytes > 0)
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
    position = end;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

// Targets past the end are allowed: read then returns nothing and write grows the data. A negative
// target is refused and leaves position unchanged.
tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 target = 0;
    switch (mode)
    {
        case kIBSeekSet: target = pos; break;
        case kIBSeekCur: target = position + pos; break;
        case kIBSeekEnd: target = (int64) data.size() + pos; break;
        default: return kInvalidArgument;
    }
    if (target < 0)
        return kInvalidArgument;
    position = target;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
{
    size = (int64) data.size();
    return kResultOk;
}

// Does not move position, which may then lie past the new end.
tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    data.resize ((size_t) size);
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;
    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultOk;
}

// Appends without sorting or merging, so points keep the order they were added and the returned
// index is always the last slot.
tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    points.emplace_back (sampleOffset, value);
    index = (int32) points.size() - 1;
    return kResultOk;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= (int32) queues.size())
        return nullptr;
    return queues[(size_t) index].get();
}

// Reuses the queue that already holds this parameter ID, so one ID never gets two queues.
// Otherwise it appends a new queue whose starting reference the vector's Ref keeps.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }
    queues.emplace_back (new ParamValueQueue (id));
    index = (int32) queues.size() - 1;
    return queues.back().get();
}

// Adds one point for one parameter and creates that parameter's queue on first use; both returned
// indices are discarded.
void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 index = 0;
    int32 pointIndex = 0;
    addParameterData (id, index)->addPoint (sampleOffset, value, pointIndex);
}
} // namespace host
