/*
 * Declares the objects a plug-in reaches through the VST3 interfaces, all built on a HostObject
 * template that supplies reference counting and interface lookup, with Ref owning one reference.
 * HostApplication makes Messages and AttributeLists, and each Message owns its own AttributeList.
 * ComponentHandler counts edit starts and gathers restart flags, and MemoryStream holds saved
 * state as bytes. ParameterChanges owns one ParamValueQueue per parameter ID for a process call
 * and can be cleared for the next one. Every object starts with one reference, which must end up
 * released exactly once, through a Ref or release().
 */
#pragma once

// The objects a VST3 host hands to a plug-in: the host application context (which
// also makes the messages and attribute lists that component and controller may
// exchange), a component handler, a memory stream for saved states, and the
// parameter changes of one processing call.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace host
{
using namespace Steinberg;

// Names the first interface of the pack, so one FUnknown base can be chosen among several.
template <typename First, typename...>
struct FirstOf { using type = First; };

// Reference counting and interface lookup for host objects. Objects start with one
// reference, owned by whoever created them.
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    HostObject() = default;
    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;

    // Each interface in the pack inherits FUnknown separately, so FUnknown is answered through the
    // first interface, which always gives the same pointer. Every successful answer adds a
    // reference that the asker must release.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<FUnknown*> (static_cast<typename FirstOf<Interfaces...>::type*> (this));
            addRef();
            return kResultOk;
        }

        // Tries the interfaces in order and keeps the first whose iid matches. The cast to that
        // base makes the pointer address the matching subobject.
        void* found = nullptr;
        ((found == nullptr && FUnknownPrivate::iidEqual (iid, Interfaces::iid)
              ? (void) (found = static_cast<Interfaces*> (this))
              : (void) 0), ...);

        if (found != nullptr)
        {
            *obj = found;
            addRef();
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    // Deletes the object when the last reference is dropped, so no pointer to it may be used after
    // its final release.
    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    virtual ~HostObject() = default;

private:
    // Starts at 1 for the creator. It is atomic, so addRef and release may be called from
    // different threads.
    std::atomic<uint32> refCount { 1 };
};

// Owning pointer for anything reference counted (host objects and plug-in objects).
template <typename T>
class Ref
{
public:
    Ref() = default;
    // Adopts a reference the caller already holds and does not call addRef. Use it for objects
    // fresh from new or returned by queryInterface.
    explicit Ref (T* adopted) : object (adopted) {}
    Ref (const Ref& other) : object (other.object) { if (object != nullptr) object->addRef(); }
    Ref (Ref&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    // Takes its argument by value, so both copy and move assignment go through a constructor and a
    // swap. The previously held object is released when the argument goes out of scope.
    Ref& operator= (Ref other) noexcept { std::swap (object, other.object); return *this; }
    ~Ref() { reset(); }

    void reset() { if (auto* o = std::exchange (object, nullptr)) o->release(); }
    T* get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

    // Asks `from` for interface T; empty when it has none.
    template <typename From>
    static Ref query (From* from)
    {
        T* result = nullptr;
        // queryInterface has already added a reference, so the result is adopted rather than
        // addRef'd again. A null source or a refused interface gives an empty Ref.
        if (from != nullptr && from->queryInterface (T::iid, reinterpret_cast<void**> (&result)) == kResultOk)
            return Ref (result);
        return {};
    }

private:
    T* object = nullptr;
};

class AttributeList final : public HostObject<Vst::IAttributeList>
{
public:
    tresult PLUGIN_API setInt (AttrID id, int64 value) override;
    tresult PLUGIN_API getInt (AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat (AttrID id, double value) override;
    tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override;
    tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    // Four separate maps let one key hold an int, a float, a string and a binary at once. getInt
    // therefore does not see a value stored with setFloat.
    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::basic_string<Vst::TChar>> strings;
    std::map<std::string, std::vector<char>> binaries;
};

class Message final : public HostObject<Vst::IMessage>
{
public:
    Message();
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null ID is stored as empty text.
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    std::string id;
    // Made together with the message and released with it. getAttributes hands out the raw pointer
    // without adding a reference.
    Ref<AttributeList> attributes;
};

class HostApplication final : public HostObject<Vst::IHostApplication>
{
public:
    // The name the plug-in is told it runs in.
    explicit HostApplication (std::string nameIn) : name (std::move (nameIn)) {}

    tresult PLUGIN_API getName (Vst::String128 text) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;

    // Counts Messages made through createInstance; attribute lists are not counted.
    int messagesCreated = 0;

private:
    std::string name;
};

// Records what the controller reports back to the host.
class ComponentHandler final : public HostObject<Vst::IComponentHandler>
{
public:
    // Only beginEdit is counted. performEdit and endEdit are accepted and otherwise ignored.
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { ++edits; return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    // Flags from successive calls are OR-ed together and never reset, so the field keeps every
    // restart kind asked for since construction.
    tresult PLUGIN_API restartComponent (int32 flags) override { restartFlags |= flags; return kResultOk; }

    int edits = 0;
    int32 restartFlags = 0;
};

// A growable in-memory stream, as hosts use for component state.
class MemoryStream final : public HostObject<IBStream, ISizeableStream>
{
public:
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;
    tresult PLUGIN_API getStreamSize (int64& size) override;
    tresult PLUGIN_API setStreamSize (int64 size) override;

    // Holds everything written so far, regardless of the current position.
    const std::vector<char>& bytes() const { return data; }
    // Moves to the start without dropping data, so a state just written can be read back from the
    // same stream.
    void rewind() { position = 0; }

private:
    std::vector<char> data;
    int64 position = 0;
};

class ParamValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Vst::ParamID idIn) : id (idIn) {}
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

private:
    Vst::ParamID id;
    // Pairs of sample offset and normalised value, in the order they were added.
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    void add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value);
    void clear() { queues.clear(); }

private:
    // Each Ref holds the queue's starting reference, so clear releases every queue.
    std::vector<Ref<ParamValueQueue>> queues;
};

// UTF-16 text of the SDK (String128 and friends) as 8-bit text; every character the
// checks compare is ASCII.
std::string toAscii (const Vst::TChar* text);
} // namespace host
