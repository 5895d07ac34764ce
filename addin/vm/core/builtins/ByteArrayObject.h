#pragma once
// The script ByteArray: an object over one embedded ByteArrayData, with the bytes as indexed
// properties (an index name reads the byte or undefined past the length, a store grows the
// array), the natives of the script class, and the class object that holds
// defaultObjectEncoding. Storage, data I/O, compression, AMF3 and sharing are ByteArrayData's.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/builtins/ByteArrayData.h"

class String;

class ByteArrayObject : public ZvmObject {
public:
    static constexpr int32_t kArgumentRangeError = 2008;

    ByteArrayObject(VTable* vtable, ZvmObject* delegate);
    // An array over a buffer that arrived from another worker: adopted, shareable as it came.
    ByteArrayObject(VTable* vtable, ZvmObject* delegate, ByteArrayBuffer* buffer, bool shareable);

    ByteArrayData& data() { return m_data; }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // Index names address bytes; other names go to the base.
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool hasAtomProperty(Atom name) override;
    Atom getMultinameProperty(const Multiname* name) override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool hasUintProperty(uint32_t index) override;

    // ---- The natives of the script class.
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeMultiByte(String* value, String* charSet);
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    String* readMultiByte(uint32_t length, String* charSet);
    String* readUTF();
    String* readUTFBytes(uint32_t length);
    uint32_t get_length() { return m_data.length(); }
    void set_length(uint32_t length) { m_data.setLength(length, true); }
    void writeObject(Atom value);
    Atom readObject();
    void _compress(String* algorithm);
    void _uncompress(String* algorithm);
    String* _toString();
    uint32_t get_bytesAvailable() { return m_data.bytesAvailable(); }
    uint32_t get_position() { return m_data.position(); }
    void set_position(uint32_t position) { m_data.setPosition(position); }
    uint32_t get_objectEncoding() { return m_data.objectEncoding(); }
    void set_objectEncoding(uint32_t encoding);
    String* get_endian();
    void set_endian(String* endian);
    void clear();
    bool get_shareable() { return m_data.shareable(); }
    void set_shareable(bool shareable) { m_data.setShareable(shareable); }
    // Bytes, typed reads and writes: through the storage, with EOFError 2030 from it.
    bool readBoolean() { return m_data.readBoolean(); }
    int32_t readByte() { return static_cast<int8_t>(m_data.readU8()); }
    uint32_t readUnsignedByte() { return m_data.readU8(); }
    int32_t readShort() { return static_cast<int16_t>(m_data.readU16()); }
    uint32_t readUnsignedShort() { return m_data.readU16(); }
    int32_t readInt() { return static_cast<int32_t>(m_data.readU32()); }
    uint32_t readUnsignedInt() { return m_data.readU32(); }
    double readFloat() { return m_data.readFloat(); }
    double readDouble() { return m_data.readDouble(); }
    void writeBoolean(bool value) { m_data.writeBoolean(value); }
    void writeByte(int32_t value) { m_data.writeU8(static_cast<uint32_t>(value)); }
    void writeShort(int32_t value) { m_data.writeU16(static_cast<uint32_t>(value)); }
    void writeInt(int32_t value) { m_data.writeU32(static_cast<uint32_t>(value)); }
    void writeUnsignedInt(uint32_t value) { m_data.writeU32(value); }
    void writeFloat(double value) { m_data.writeFloat(value); }
    void writeDouble(double value) { m_data.writeDouble(value); }
    int32_t atomicCompareAndSwapIntAt(int32_t byteIndex, int32_t expected, int32_t newValue);
    int32_t atomicCompareAndSwapLength(int32_t expectedLength, int32_t newLength);

private:
    // The byte index a name stands for, if it is one.
    bool indexOf(Atom name, uint32_t* index);
    bool indexOfMultiname(const Multiname* name, uint32_t* index);

    ByteArrayData m_data;
};

class ByteArrayClass : public ClassClosure {
public:
    static constexpr uint32_t kDefaultObjectEncoding = 3;

    explicit ByteArrayClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // An array of the toplevel's ByteArray class over a buffer from another worker: the very
    // buffer and shareable, or (not shareable) a buffer of its own.
    static ByteArrayObject* newOver(Toplevel* toplevel, ByteArrayBuffer* buffer, bool shareable);

    uint32_t get_defaultObjectEncoding() const { return m_defaultObjectEncoding; }
    // No check: any value is kept, and new arrays start with it.
    void set_defaultObjectEncoding(uint32_t encoding) { m_defaultObjectEncoding = encoding; }

private:
    uint32_t m_defaultObjectEncoding = kDefaultObjectEncoding;
};
