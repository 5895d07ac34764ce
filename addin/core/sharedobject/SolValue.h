#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One AMF0 value of a stored shared object. Objects and arrays read through a reference share the
// value they refer to, so a file's graph keeps its shape when it is written again.
struct SolValue {
    // AMF0 type markers.
    enum Marker : uint8_t {
        kNumber = 0x00,
        kBoolean = 0x01,
        kString = 0x02,
        kObject = 0x03,
        kNull = 0x05,
        kUndefined = 0x06,
        kReference = 0x07,
        kEcmaArray = 0x08,
        kObjectEnd = 0x09,
        kStrictArray = 0x0A,
        kDate = 0x0B,
        kLongString = 0x0C,
        kUnsupported = 0x0D,
        kXml = 0x0F,
        kTypedObject = 0x10,
        // The switch to AMF3: the value that follows is AMF3, kept as its bytes in `text` for the
        // script VM's reader. Read only where the caller accepts it (shared-object messages).
        kAmf3 = 0x11,
    };
    // Objects and arrays nested deeper than this are refused.
    static constexpr int kMaxNesting = 64;

    uint8_t marker = kUndefined;
    double number = 0;  // numbers, and dates in milliseconds since 1970
    bool boolean = false;
    int16_t timeZone = 0;
    std::string text;  // strings, XML text, the class name of a typed object, an AMF3 value's bytes
    std::vector<std::pair<std::string, std::shared_ptr<SolValue>>> members;  // objects, ECMA arrays
    std::vector<std::shared_ptr<SolValue>> elements;                         // strict arrays

    static std::shared_ptr<SolValue> Number(double value);
    static std::shared_ptr<SolValue> Boolean(bool value);
    static std::shared_ptr<SolValue> String(std::string value);
    static std::shared_ptr<SolValue> Object();
    static std::shared_ptr<SolValue> Of(uint8_t marker);

    bool IsReferenceable() const {
        return marker == kObject || marker == kEcmaArray || marker == kStrictArray || marker == kTypedObject;
    }
};

// Whose reference table an encoding or decoding keeps: a data section's, whose entry 0 is the
// section's data object, or a lone value's (a byte stream's object), which starts empty as every
// AMF0 peer's does.
enum class Amf0Table { kDataSection, kLoneValue };

// One AMF0 encoding or decoding of a data section: the reference table spans all of its values.
class SolAmf0Writer {
public:
    explicit SolAmf0Writer(std::vector<uint8_t>* out, Amf0Table table = Amf0Table::kDataSection);
    void PutU8(uint8_t value) { m_out->push_back(value); }
    void PutU16(uint16_t value);
    void PutU32(uint32_t value);
    void PutBytes(const std::string& bytes);
    // Strings over 65,535 bytes are written as long strings; a repeated object as a reference.
    void PutValue(const std::shared_ptr<SolValue>& value);

private:
    void PutDouble(double value);
    void PutMembers(const SolValue& value);

    std::vector<uint8_t>* m_out;
    std::vector<const SolValue*> m_table;
};

class SolAmf0Reader {
public:
    SolAmf0Reader(const uint8_t* data, size_t end, size_t position, Amf0Table table = Amf0Table::kDataSection);
    size_t position() const { return m_position; }
    bool AtEnd() const { return m_position >= m_end; }
    bool ReadU8(uint8_t* value);
    bool PeekU8(uint8_t* value) const;
    bool ReadU16(uint16_t* value);
    bool ReadU32(uint32_t* value);
    bool ReadText(size_t length, std::string* text);
    bool ReadShortText(std::string* text);
    // False on anything that does not decode: truncation, an unknown marker, a reference to no
    // value (or to the data object), nesting past the bound.
    bool ReadValue(std::shared_ptr<SolValue>* value) { return ReadValue(value, SolValue::kMaxNesting); }
    // Values after the AMF3 switch are read as `kAmf3` values from now on.
    void AcceptAmf3() { m_acceptAmf3 = true; }

private:
    bool ReadValue(std::shared_ptr<SolValue>* value, int depthLeft);
    bool ReadMembers(SolValue* value, int depthLeft);
    bool ReadDouble(double* value);

    const uint8_t* m_data;
    size_t m_end;
    size_t m_position;
    std::vector<std::shared_ptr<SolValue>> m_table;
    bool m_acceptAmf3 = false;
};
