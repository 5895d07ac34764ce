#pragma once
// The byte sources and sinks behind the script's IDataInput and IDataOutput: a source offers
// `available` and `read`, a sink `write`, and the typed reads and writes are built on those alone
// (byte order, bounds, UTF-8 texts, character sets, ranges of byte arrays). Every check comes
// before the transfer, so a refused read leaves the position where it was.

#include <cstdint>

#include "vm/core/Atom.h"

class ByteArrayData;
class String;
class Toplevel;
class ZvmCore;

class DataIOBase {
public:
    static constexpr uint32_t kBigEndian = 0;
    static constexpr uint32_t kLittleEndian = 1;
    static constexpr uint32_t kAmf3Encoding = 3;
    static constexpr int32_t kEOFError = 2030;
    static constexpr int32_t kMemoryError = 1000;
    static constexpr int32_t kRangeError = 2006;
    static constexpr int32_t kObjectEncodingError = 1508;

    virtual ~DataIOBase() = default;
    // Errors go through this toplevel (null in tests that read errors as codes) and core.
    virtual Toplevel* toplevel() const = 0;
    virtual ZvmCore* core() const = 0;

    uint32_t objectEncoding() const { return m_objectEncoding; }
    void setObjectEncoding(uint32_t encoding) { m_objectEncoding = encoding; }
    uint32_t endian() const { return m_endian; }
    void setEndian(uint32_t endian) { m_endian = endian; }
    // Every value but 1 is big-endian.
    bool littleEndian() const { return m_endian == kLittleEndian; }

    [[noreturn]] void throwEOFError() const;
    [[noreturn]] void throwMemoryError() const;
    [[noreturn]] void throwRangeError() const;
    // Without a host toplevel only AMF3 is known.
    void checkObjectEncoding() const;

private:
    uint32_t m_objectEncoding = kAmf3Encoding;
    uint32_t m_endian = kBigEndian;
};

class DataInput : public virtual DataIOBase {
public:
    virtual uint32_t available() = 0;
    // Exactly count bytes, or EOFError 2030.
    virtual void read(void* destination, uint32_t count) = 0;
    // The available() bytes that follow, in one block, without reading them; null from a source
    // that keeps none in memory. Valid until the next read or write.
    virtual const uint8_t* peekAvailable() { return nullptr; }

    // EOFError 2030 unless n bytes can be read.
    void checkAvailable(uint32_t n);
    bool readBoolean();
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    double readFloat();
    double readDouble();
    String* readUTF();
    String* readUTFBytes(uint32_t n);
    String* readMultiByte(uint32_t n, String* charSet);
    // Into destination at offset; length 0 reads all that is left.
    void readBytes(ByteArrayData& destination, uint32_t offset, uint32_t length);
    // One value in objectEncoding, through the toplevel's object services (AMF3 without one);
    // ArgumentError 1508 below 3.
    Atom readObject();

private:
    uint64_t readOrdered(uint32_t count);
};

class DataOutput : public virtual DataIOBase {
public:
    virtual void write(const void* source, uint32_t count) = 0;

    void writeBoolean(bool value);
    void writeU8(uint32_t value);
    void writeU16(uint32_t value);
    void writeU32(uint32_t value);
    void writeFloat(double value);
    void writeDouble(double value);
    // RangeError 2006, writing nothing, above 65535 UTF-8 bytes.
    void writeUTF(String* s);
    void writeUTFBytes(String* s);
    void writeMultiByte(String* s, String* charSet);
    // A range of source; length 0 writes from offset to its end.
    void writeBytes(const ByteArrayData& source, uint32_t offset, uint32_t length);
    void writeObject(Atom value);

private:
    void writeOrdered(uint64_t value, uint32_t count);
};
