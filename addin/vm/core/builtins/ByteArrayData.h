#pragma once
// The storage of one byte array over a counted ByteArrayBuffer: position, byte order and object
// encoding, growth (doubling from 4096 bytes; the length setter above 24 MiB sizes in exact
// 24 MiB steps, shrinking too), borrowed copy-on-write bytes, and the domain-memory views told
// whenever the bytes move or change length. Sizes stay below 0xFFFFE000 (MemoryError 1000).
// A MemoryError is raised before anything is replaced, so the storage stays as it was.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/Lists.h"
#include "vm/core/builtins/ByteArrayBuffer.h"
#include "vm/core/builtins/DataIOBase.h"

class DomainEnv;

class ByteArrayData : public DataInput, public DataOutput {
public:
    static constexpr uint32_t kSizeLimit = 0xFFFFE000u;
    static constexpr uint32_t kMinimumCapacity = 4096;
    // The length setter's step for large arrays.
    static constexpr uint32_t kLargeStep = 0x1800000u;
    static constexpr uint32_t kMinimumViewLength = 1024;
    static constexpr int32_t kViewRangeError = 1506;
    static constexpr int32_t kNullArgumentError = 2007;
    static constexpr int32_t kCompressionIOError = 2058;
    static constexpr int32_t kSharedStorageError = 3735;

    ByteArrayData(ZvmCore* core, Toplevel* toplevel);
    // A copy: a shareable one's very buffer, else its own bytes; position 0, big-endian, AMF3.
    ByteArrayData(ZvmCore* core, Toplevel* toplevel, const ByteArrayData& other);
    // Adopts the buffer (counting it), as an array that arrives from another worker does.
    ByteArrayData(ZvmCore* core, Toplevel* toplevel, ByteArrayBuffer* buffer, bool shareable);
    ~ByteArrayData() override;
    ByteArrayData(const ByteArrayData&) = delete;
    ByteArrayData& operator=(const ByteArrayData&) = delete;

    Toplevel* toplevel() const override { return m_toplevel; }
    ZvmCore* core() const override { return m_core; }
    uint32_t available() override { return bytesAvailable(); }
    void read(void* destination, uint32_t count) override;
    const uint8_t* peekAvailable() override { return bytesAvailable() > 0 ? bytes() + m_position : nullptr; }
    void write(const void* source, uint32_t count) override;

    uint32_t length() const { return m_buffer->length(); }
    uint32_t capacity() const { return m_buffer->capacity(); }
    uint32_t position() const { return m_position; }
    // Any value; it may lie beyond the length.
    void setPosition(uint32_t position) { m_position = position; }
    uint32_t bytesAvailable() const;
    // For reading only: borrowed bytes must never be written.
    const uint8_t* bytes() const { return m_buffer->data(); }
    ByteArrayBuffer* buffer() const { return m_buffer.get(); }
    bool shareable() const { return m_shareable; }
    // The buffer a channel item holds for this array: its own when shareable, else a copy.
    ByteArrayBuffer* channelBuffer() const { return m_shareable ? buffer() : buffer()->copy(); }
    // Once shareable, always: false changes nothing. ArgumentError 3735 while a host operation
    // uses the bytes.
    void setShareable(bool shareable);
    bool nonShareableUse() const { return m_nonShareableUse; }
    void setNonShareableUse(bool inUse) { m_nonShareableUse = inUse; }

    // The bytes made private first; every writer that stores into them directly calls it.
    uint8_t* getWritableBuffer();
    // Grows the length to cover index.
    uint8_t* getWritableByteAt(uint32_t index);
    void ensureCapacity(uint32_t minimum);
    // As ensureCapacity, but a failure comes back as false with the exception, unthrown.
    bool tryEnsureCapacity(uint32_t minimum, Atom* exception);
    // The script's length setter passes true; every internal caller false.
    void setLength(uint32_t length, bool fromLengthSetter);
    // RangeError 1506 while a domain uses the bytes.
    void clear();
    void releaseStorage();
    // Reads the owner's bytes in place until the first write; owner keeps them alive.
    void setCopyOnWriteData(const void* owner, const uint8_t* bytes, uint32_t count);

    // The whole content replaced by its compressed or decompressed form in the named algorithm
    // ("zlib", "deflate", "lzma"). The old bytes stay until the new ones are complete, so a
    // failure (IOError 2058 for damaged input or an unknown name, MemoryError 1000) leaves the
    // array as it was. ArgumentError 3735 while shared with another worker or a domain's memory.
    void compress(String* algorithm);
    void uncompress(String* algorithm);

    // One atomic 32-bit compare-and-swap in native byte order at a multiple of 4 inside the
    // length (else RangeError 1506); the value found there.
    int32_t atomicCompareAndSwapIntAt(uint32_t byteIndex, int32_t expected, int32_t newValue);
    // The length becomes newLength (length-setter rules) only if it is expectedLength; the
    // length found. Below 1024 bytes on a domain's memory: Error 1506.
    uint32_t atomicCompareAndSwapLength(uint32_t expectedLength, uint32_t newLength);

    // False, changing nothing, below 1024 bytes.
    bool addMemoryView(DomainEnv* view);
    bool removeMemoryView(DomainEnv* view);
    uint32_t memoryViewCount() const { return m_memoryViews.length(); }
    // For an exactly traced object that embeds this storage: marks the list of views.
    void gcTrace(zvm::GC* gc) const { m_memoryViews.gcTrace(gc); }

private:
    class Resize;
    class CompressionSink;
    struct SharedResize;
    // Shareable and held by another array too: its bytes move and its length changes only while
    // every other worker is stopped (a safepoint task), so no worker keeps a freed pointer.
    bool storageShared() const { return m_shareable && m_buffer->refCount() > 1; }
    // Runs operation(*this, argument) as a safepoint task when the storage is shared and the
    // calling thread runs a worker, else at once. A script error it raises is thrown here, after
    // the other workers run again.
    void runResizing(void (*operation)(ByteArrayData&, void*), void* argument);
    static void runSharedResize(void* call);
    void notifyViews();
    void doEnsureCapacity(uint32_t minimum);
    void doSetLength(uint32_t length, bool fromLengthSetter);
    void doWrite(const void* source, uint32_t count);
    void doClear();
    void transform(String* algorithm, bool compressing);
    uint8_t* allocate(uint32_t size);
    void release(uint8_t* bytes, uint32_t size);

    ZvmCore* m_core;
    Toplevel* m_toplevel;
    // Charged with the storage; unlike the core, it outlives the finalizers of its objects.
    zvm::GC* m_gc;
    WeakRefList<DomainEnv> m_memoryViews;
    // The holder of borrowed bytes; its embedding object keeps it alive.
    const void* m_dataOwner = nullptr;
    uint32_t m_position = 0;
    FixedHeapRef<ByteArrayBuffer> m_buffer;
    bool m_shareable = false;
    bool m_nonShareableUse = false;
};
