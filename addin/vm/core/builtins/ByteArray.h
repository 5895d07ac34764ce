#pragma once
// The least of the native ByteArray instance over its ByteArrayData: bytes in, bytes out,
// doubles, and one AMF3 value at a time.

#include <atomic>
#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/builtins/ByteArrayBuffer.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/memory/GCObject.h"

class Toplevel;
class ZvmCore;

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
    ByteArrayData& data() { return m_data; }
    const ByteArrayData& data() const { return m_data; }
    ByteArrayBuffer* buffer() const { return m_data.buffer(); }
    uint32_t length() const { return m_data.length(); }
    uint32_t position() const { return m_data.position(); }
    void setPosition(uint32_t position) { m_data.setPosition(position); }
    uint32_t bytesAvailable() const { return m_data.bytesAvailable(); }
    bool littleEndian() const { return m_data.littleEndian(); }
    void setLittleEndian(bool little) { m_data.setEndian(little ? DataIOBase::kLittleEndian : DataIOBase::kBigEndian); }
    uint32_t objectEncoding() const { return kObjectEncodingAmf3; }
    // A shareable array hands its own buffer to other workers; any other one a copy.
    bool shareable() const { return m_data.shareable(); }
    void setShareable(bool shareable) { m_data.setShareable(shareable); }

    // Appends a copy at the end (the position stays).
    void appendBytes(const void* bytes, uint32_t count);
    // Writes at the position, growing the length to cover them; the position advances.
    void writeBytes(const void* bytes, uint32_t count) { m_data.write(bytes, count); }
    void writeDouble(double value) { m_data.writeDouble(value); }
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
    ByteArrayData m_data;
};
