#include "vm/core/builtins/Amf3.h"

#include <bit>
#include <cmath>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/DataIOBase.h"
#include "vm/memory/FixedMalloc.h"

namespace {
constexpr int64_t kMinInteger = -(int64_t{1} << 28);
constexpr int64_t kMaxInteger = (int64_t{1} << 28) - 1;
}  // namespace

void Amf3Writer::writeU29(uint32_t value) {
    uint8_t bytes[4];
    uint32_t count;
    if (value < 0x80) {
        bytes[0] = static_cast<uint8_t>(value);
        count = 1;
    } else if (value < 0x4000) {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 7));
        bytes[1] = static_cast<uint8_t>(value & 0x7F);
        count = 2;
    } else if (value < 0x200000) {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 14));
        bytes[1] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
        bytes[2] = static_cast<uint8_t>(value & 0x7F);
        count = 3;
    } else {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 22));
        bytes[1] = static_cast<uint8_t>(0x80 | ((value >> 15) & 0x7F));
        bytes[2] = static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F));
        bytes[3] = static_cast<uint8_t>(value & 0xFF);
        count = 4;
    }
    m_out->write(bytes, count);
}

void Amf3Writer::write(Atom value) {
    const uint8_t kind = static_cast<uint8_t>(atomKind(value));
    if (value == kUndefinedAtom) {
        const uint8_t marker = Amf3Reader::kUndefinedMarker;
        m_out->write(&marker, 1);
        return;
    }
    if (atomIsNull(value) || (kind <= kNamespaceType && atomPtr(value) == nullptr)) {
        const uint8_t marker = Amf3Reader::kNullMarker;
        m_out->write(&marker, 1);
        return;
    }
    if (kind == kBooleanType) {
        const uint8_t marker = value == kTrueAtom ? Amf3Reader::kTrueMarker : Amf3Reader::kFalseMarker;
        m_out->write(&marker, 1);
        return;
    }
    if (kind == kIntegerType && atomToInt(value) >= kMinInteger && atomToInt(value) <= kMaxInteger) {
        const uint8_t marker = Amf3Reader::kIntegerMarker;
        m_out->write(&marker, 1);
        writeU29(static_cast<uint32_t>(atomToInt(value)) & Amf3Reader::kMaxU29);
        return;
    }
    if (kind == kIntegerType || kind == kDoubleType) {
        const double number = kind == kIntegerType ? static_cast<double>(atomToInt(value)) : ZvmCore::atomToDouble(value);
        uint8_t bytes[9] = {Amf3Reader::kDoubleMarker};
        const auto bits = std::bit_cast<uint64_t>(number);
        for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<uint8_t>(bits >> (8 * (7 - i)));
        m_out->write(bytes, 9);
        return;
    }
    if (kind == kStringType) {
        StringUtf8Buffer utf8(static_cast<String*>(atomPtr(value)));
        const auto length = static_cast<uint32_t>(utf8.length());
        if (length <= (Amf3Reader::kMaxU29 >> 1)) {
            const uint8_t marker = Amf3Reader::kStringMarker;
            m_out->write(&marker, 1);
            // Inline (low bit set) with its byte length; the empty string is never a reference.
            writeU29((length << 1) | 1);
            m_out->write(utf8.c_str(), length);
            return;
        }
        // Longer than a U29 length can say: refused below.
    }
    throwBuiltinError(m_out->core(), m_toplevel, kRangeErrorClassIndex, Amf3Reader::kUnsupportedError);
}

void Amf3Reader::readExact(void* destination, uint32_t count) {
    if (m_in->available() < count) throwBuiltinError(m_in->core(), m_toplevel, kEOFErrorClassIndex, DataIOBase::kEOFError);
    m_in->read(destination, count);
}

uint8_t Amf3Reader::readByte() {
    uint8_t byte;
    readExact(&byte, 1);
    return byte;
}

uint32_t Amf3Reader::readU29() {
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const uint8_t byte = readByte();
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    return (value << 8) | readByte();
}

void Amf3Reader::unsupported() {
    throwBuiltinError(m_in->core(), m_toplevel, kRangeErrorClassIndex, kUnsupportedError);
}

Atom Amf3Reader::read() {
    ZvmCore* core = m_in->core();
    // Values nest as deep as the peer likes: every value checks the native stack.
    core->stackCheck(m_toplevel);
    switch (readByte()) {
        case kUndefinedMarker:
            return kUndefinedAtom;
        case kNullMarker:
            return kNullAtom;
        case kFalseMarker:
            return kFalseAtom;
        case kTrueMarker:
            return kTrueAtom;
        case kIntegerMarker: {
            const uint32_t raw = readU29();
            // Sign-extend the 29 bits.
            const auto value = static_cast<int32_t>(raw << 3) >> 3;
            return ZvmCore::intToAtom(value);
        }
        case kDoubleMarker: {
            uint8_t bytes[8];
            readExact(bytes, 8);
            uint64_t bits = 0;
            for (uint8_t byte : bytes) bits = (bits << 8) | byte;
            return core->doubleToAtom(std::bit_cast<double>(bits));
        }
        case kStringMarker: {
            const uint32_t header = readU29();
            // A reference can only point into the table of an enclosing object; a lone value has
            // none.
            if ((header & 1) == 0) unsupported();
            const uint32_t length = header >> 1;
            if (length == 0) return core->emptyString()->toAtom();
            // The count is checked against the bytes left before anything is sized by it.
            if (m_in->available() < length) readExact(nullptr, length);
            zvm::FixedMalloc* scratch = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice);
            auto* bytes = static_cast<uint8_t*>(scratch->alloc(length, zvm::FixedMalloc::kMayFail));
            if (bytes == nullptr) {
                throwBuiltinError(core, m_toplevel, Toplevel::kMemoryErrorClassIndex, DataIOBase::kMemoryError);
            }
            m_in->read(bytes, length);
            String* text = String::createUTF8(core, reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
            scratch->free(bytes);
            if (text == nullptr) unsupported();
            return text->toAtom();
        }
        default:
            unsupported();
    }
}
