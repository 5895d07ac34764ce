#pragma once
// One script value in AMF3 through any byte source or sink (a ByteArray at its position): undefined, null, booleans,
// integers, doubles and strings. Objects, arrays and the rest of the format come with the object
// model; until then writing one, or reading its marker, is RangeError 2006. Reading past the end
// is EOFError 2030. Neither class owns memory, so a throw leaves nothing behind.

#include <cstdint>

#include "vm/core/Atom.h"

class DataInput;
class DataOutput;
class Toplevel;

class Amf3Writer {
public:
    Amf3Writer(DataOutput* out, Toplevel* toplevel) : m_out(out), m_toplevel(toplevel) {}
    void write(Atom value);

private:
    void writeU29(uint32_t value);
    DataOutput* m_out;
    Toplevel* m_toplevel;
};

class Amf3Reader {
public:
    static constexpr int32_t kUnsupportedError = 2006;
    static constexpr uint32_t kMaxU29 = (1u << 29) - 1;
    enum Marker : uint8_t {
        kUndefinedMarker = 0,
        kNullMarker = 1,
        kFalseMarker = 2,
        kTrueMarker = 3,
        kIntegerMarker = 4,
        kDoubleMarker = 5,
        kStringMarker = 6,
    };

    Amf3Reader(DataInput* in, Toplevel* toplevel) : m_in(in), m_toplevel(toplevel) {}
    Atom read();

private:
    // Exactly count bytes, or EOFError 2030 through this reader's toplevel.
    void readExact(void* destination, uint32_t count);
    uint8_t readByte();
    uint32_t readU29();
    [[noreturn]] void unsupported();
    DataInput* m_in;
    Toplevel* m_toplevel;
};
