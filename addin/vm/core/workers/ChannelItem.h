#pragma once
// A script value on its way from one worker to another: a plain copy of a primitive, a private
// AMF3 copy of anything else, or a counted reference to an object shared between isolates. Items
// live outside every heap and never change once made; the receiving world turns one back into a
// value of its own (a shared object comes back as that world's one wrapper for it).

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/workers/ConditionObject.h"
#include "vm/core/workers/MutexObject.h"
#include "vm/memory/SystemAlloc.h"

class WorkerHost;

class ChannelItem {
public:
    virtual ~ChannelItem() = default;
    // The value in the receiving world. A reader error is thrown there.
    virtual Atom getAtom(WorkerHost& host) = 0;

    static void* operator new(size_t size) { return zvm::systemAlloc(size); }
    static void operator delete(void* memory) { zvm::systemFree(memory); }

protected:
    ChannelItem() = default;
};

class IntegerItem : public ChannelItem {
public:
    explicit IntegerItem(int64_t value) : m_value(value) {}
    Atom getAtom(WorkerHost& host) override;

private:
    int64_t m_value;
};

class DoubleItem : public ChannelItem {
public:
    explicit DoubleItem(double value) : m_value(value) {}
    // An integral value of the 32-bit range arrives as an integer.
    Atom getAtom(WorkerHost& host) override;

private:
    double m_value;
};

class BooleanItem : public ChannelItem {
public:
    explicit BooleanItem(bool value) : m_value(value ? 1 : 0) {}
    Atom getAtom(WorkerHost& host) override;

private:
    uint8_t m_value;
};

// A ByteArray: a shareable one's own buffer, else a copy. A copy is copied again for every
// reader, so no two readers share bytes and the item stays as it was made.
class ByteArrayItem : public ChannelItem {
public:
    ByteArrayItem(ByteArrayBuffer* buffer, bool shared) : m_buffer(buffer), m_shared(shared) {}
    Atom getAtom(WorkerHost& host) override;

private:
    FixedHeapRef<ByteArrayBuffer> m_buffer;
    bool m_shared;
};

class MutexItem : public ChannelItem {
public:
    explicit MutexItem(MutexObject::State* state) : m_state(state) {}
    Atom getAtom(WorkerHost& host) override;

private:
    FixedHeapRef<MutexObject::State> m_state;
};

class ConditionItem : public ChannelItem {
public:
    explicit ConditionItem(ConditionObject::State* state) : m_state(state) {}
    Atom getAtom(WorkerHost& host) override;

private:
    FixedHeapRef<ConditionObject::State> m_state;
};

// Anything else, as one AMF3 value in a private buffer that only this item holds.
class SerialisedItem : public ChannelItem {
public:
    // Writes the value in the sender's world; a writer error is thrown there, before any item
    // exists. The caller owns the item.
    static SerialisedItem* create(WorkerHost& host, Atom value);
    Atom getAtom(WorkerHost& host) override;
    ByteArrayBuffer* buffer() const { return m_buffer.get(); }

private:
    explicit SerialisedItem(ByteArrayBuffer* buffer) : m_buffer(buffer) {}
    FixedHeapRef<ByteArrayBuffer> m_buffer;
};
