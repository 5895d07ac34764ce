#pragma once
// The storage of a script ByteArray and the least of the native instance over it: bytes in,
// bytes out, doubles, and one AMF3 value at a time. A buffer is counted outside every heap, so
// arrays of several isolates can share it; its data pointer, capacity and length are kept with
// guard words (the value XOR a process-wide secret), and a mismatch stops the process.

#include <atomic>
#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/memory/GCObject.h"

class Toplevel;
class ZvmCore;

class ByteArrayBuffer : public FixedHeapRCObject {
public:
    static constexpr uint32_t kMaxCapacity = 0xFFFFFFFEu;

    // Empty, not yet counted.
    static ByteArrayBuffer* create();
    void destroy() override;

    uint8_t* data() const;
    uint32_t capacity() const;
    // Read under the buffer's spin lock.
    uint32_t length() const;
    // Grows the storage to hold at least `bytes` (kept bytes stay). The storage comes from the
    // byte-array slice without the may-fail flag: exhaustion is the heap's out-of-memory abort.
    void ensureCapacity(uint32_t bytes);
    // New bytes read as zero.
    void setLength(uint32_t bytes);

    // A private buffer with this one's capacity, length and bytes. It is made the way growing a
    // buffer is, so it never comes back without its bytes.
    ByteArrayBuffer* copy() const;

    [[noreturn]] static void lengthCheckFailed();
    void corruptLengthGuardForTesting() { m_lengthGuard ^= 1; }

private:
    ByteArrayBuffer();
    ~ByteArrayBuffer() override;
    void setStorage(uint8_t* data, uint32_t capacity);
    void storeLength(uint32_t bytes);

    uint8_t* m_data = nullptr;
    uint64_t m_dataGuard;
    uint32_t m_capacity = 0;
    uint32_t m_capacityGuard;
    uint32_t m_length = 0;
    uint32_t m_lengthGuard;
    mutable std::atomic_flag m_lengthLock = ATOMIC_FLAG_INIT;
};

// Collected; its finalizer releases the buffer. Calls that can throw take the toplevel whose
// error classes they throw.
class ByteArray : public zvm::GCFinalizedObject {
public:
    static constexpr int32_t kEndOfFileError = 2030;
    static constexpr uint32_t kObjectEncodingAmf3 = 3;

    // An empty array.
    explicit ByteArray(ZvmCore* core);
    // An array over an existing buffer, which it counts.
    ByteArray(ZvmCore* core, ByteArrayBuffer* buffer);
    ~ByteArray() override;
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    ZvmCore* core() const { return m_core; }
    ByteArrayBuffer* buffer() const { return m_buffer.get(); }
    uint32_t length() const { return m_buffer->length(); }
    uint32_t position() const { return m_position; }
    void setPosition(uint32_t position) { m_position = position; }
    uint32_t bytesAvailable() const;
    bool littleEndian() const { return m_littleEndian; }
    void setLittleEndian(bool little) { m_littleEndian = little; }
    uint32_t objectEncoding() const { return kObjectEncodingAmf3; }
    // A shareable array hands its own buffer to other workers; any other one a copy.
    bool shareable() const { return m_shareable; }
    void setShareable(bool shareable) { m_shareable = shareable; }

    // Appends a copy at the end (the position stays).
    void appendBytes(const void* bytes, uint32_t count);
    // Writes at the position, growing the length to cover them; the position advances.
    void writeBytes(const void* bytes, uint32_t count);
    void writeDouble(double value);
    // Exactly `count` bytes from the position, or EOFError 2030.
    void readBytes(Toplevel* toplevel, void* destination, uint32_t count);
    double readDouble(Toplevel* toplevel);

    // One value in AMF3 at the position.
    void writeObject(Toplevel* toplevel, Atom value);
    Atom readObject(Toplevel* toplevel);

    // The buffer a channel item holds for this array: its own when shareable, else a copy.
    ByteArrayBuffer* channelBuffer() const;

private:
    ZvmCore* m_core;
    FixedHeapRef<ByteArrayBuffer> m_buffer;
    uint32_t m_position = 0;
    bool m_littleEndian = false;
    bool m_shareable = false;
};
