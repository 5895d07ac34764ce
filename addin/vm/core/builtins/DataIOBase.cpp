#include "vm/core/builtins/DataIOBase.h"

#include <bit>
#include <cstring>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/memory/FixedMalloc.h"

namespace {
constexpr uint32_t kMaxUTFLength = 0xFFFF;
// readUTFBytes needs one more byte for its terminator.
constexpr uint32_t kMaxUTFBytes = 0xFFFFFFFDu;
constexpr uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

zvm::FixedMalloc* scratch() { return zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice); }
}  // namespace

void DataIOBase::throwEOFError() const { throwBuiltinError(core(), toplevel(), kEOFErrorClassIndex, kEOFError); }

void DataIOBase::throwMemoryError() const {
    throwBuiltinError(core(), toplevel(), Toplevel::kMemoryErrorClassIndex, kMemoryError);
}

void DataIOBase::throwRangeError() const { throwBuiltinError(core(), toplevel(), kRangeErrorClassIndex, kRangeError); }

void DataIOBase::checkObjectEncoding() const {
    if (m_objectEncoding < kAmf3Encoding) {
        throwBuiltinError(core(), toplevel(), kArgumentErrorClassIndex, kObjectEncodingError);
    }
}

void DataInput::checkAvailable(uint32_t n) {
    if (available() < n) throwEOFError();
}

uint64_t DataInput::readOrdered(uint32_t count) {
    uint8_t bytes[8];
    read(bytes, count);
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = littleEndian() ? count - 1 - i : i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

bool DataInput::readBoolean() { return readU8() != 0; }

uint8_t DataInput::readU8() { return static_cast<uint8_t>(readOrdered(1)); }

uint16_t DataInput::readU16() { return static_cast<uint16_t>(readOrdered(2)); }

uint32_t DataInput::readU32() { return static_cast<uint32_t>(readOrdered(4)); }

double DataInput::readFloat() { return std::bit_cast<float>(static_cast<uint32_t>(readOrdered(4))); }

double DataInput::readDouble() { return std::bit_cast<double>(readOrdered(8)); }

String* DataInput::readUTF() { return readUTFBytes(readU16()); }

String* DataInput::readUTFBytes(uint32_t n) {
    checkAvailable(n);
    if (n > kMaxUTFBytes) throwMemoryError();
    auto* bytes = static_cast<uint8_t*>(scratch()->alloc(size_t{n} + 1, zvm::FixedMalloc::kMayFail));
    if (bytes == nullptr) throwMemoryError();
    read(bytes, n);
    bytes[n] = 0;
    const uint32_t skip = n > 2 && std::memcmp(bytes, kByteOrderMark, 3) == 0 ? 3 : 0;
    // Bytes after a NUL are consumed but not part of the text.
    const size_t textLength = std::strlen(reinterpret_cast<const char*>(bytes + skip));
    String* text =
        textLength > static_cast<size_t>(INT32_MAX)
            ? nullptr
            : core()->newStringUTF8(reinterpret_cast<const char*>(bytes + skip), static_cast<int32_t>(textLength));
    scratch()->free(bytes);
    if (text == nullptr) throwMemoryError();
    return text;
}

String* DataInput::readMultiByte(uint32_t n, String* charSet) {
    checkAvailable(n);
    Toplevel* host = toplevel();
    // Without a host toplevel no character set is known.
    if (host == nullptr) return core()->emptyString();
    const uint32_t codePage = host->codePageForCharset(charSet);
    auto* bytes = static_cast<uint8_t*>(scratch()->alloc(n == 0 ? 1 : n, zvm::FixedMalloc::kMayFail));
    if (bytes == nullptr) throwMemoryError();
    read(bytes, n);
    String* text = host->decodeWithCodePage(codePage, n, bytes);
    scratch()->free(bytes);
    return text;
}

void DataInput::readBytes(ByteArrayData& destination, uint32_t offset, uint32_t length) {
    const uint32_t count = length != 0 ? length : available();
    checkAvailable(count);
    if (uint64_t{offset} + count > UINT32_MAX) throwRangeError();
    if (offset + count >= destination.length()) destination.setLength(offset + count, false);
    if (count == 0) return;
    read(destination.getWritableBuffer() + offset, count);
}

void DataOutput::writeOrdered(uint64_t value, uint32_t count) {
    uint8_t bytes[8];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shift = littleEndian() ? 8 * i : 8 * (count - 1 - i);
        bytes[i] = static_cast<uint8_t>(value >> shift);
    }
    write(bytes, count);
}

void DataOutput::writeBoolean(bool value) { writeU8(value ? 1 : 0); }

void DataOutput::writeU8(uint32_t value) { writeOrdered(value & 0xFF, 1); }

void DataOutput::writeU16(uint32_t value) { writeOrdered(value & 0xFFFF, 2); }

void DataOutput::writeU32(uint32_t value) { writeOrdered(value, 4); }

void DataOutput::writeFloat(double value) { writeOrdered(std::bit_cast<uint32_t>(static_cast<float>(value)), 4); }

void DataOutput::writeDouble(double value) { writeOrdered(std::bit_cast<uint64_t>(value), 8); }

void DataOutput::writeUTF(String* s) {
    bool tooLong;
    {
        StringUtf8Buffer utf8(s);
        const auto n = static_cast<uint32_t>(utf8.length());
        tooLong = n > kMaxUTFLength;
        if (!tooLong) {
            writeU16(n);
            write(utf8.c_str(), n);
        }
    }
    // Thrown once the copy is gone.
    if (tooLong) throwRangeError();
}

void DataOutput::writeUTFBytes(String* s) {
    StringUtf8Buffer utf8(s);
    write(utf8.c_str(), static_cast<uint32_t>(utf8.length()));
}

void DataOutput::writeMultiByte(String* s, String* charSet) {
    Toplevel* host = toplevel();
    if (host == nullptr) return;
    host->encodeWithCodePage(host->codePageForCharset(charSet), s, static_cast<DataOutput*>(this));
}

void DataOutput::writeBytes(const ByteArrayData& source, uint32_t offset, uint32_t length) {
    const uint32_t n = source.length();
    const uint32_t start = offset < n ? offset : n;
    const uint32_t count = length != 0 ? length : n - start;
    if (n - start < count) throwRangeError();
    if (count == 0) return;
    write(source.bytes() + start, count);
}

Atom DataInput::readObject() {
    if (Toplevel* host = toplevel()) return host->readObject(objectEncoding(), this);
    checkObjectEncoding();
    return AmfReader(this, nullptr).read();
}

void DataOutput::writeObject(Atom value) {
    if (Toplevel* host = toplevel()) return host->writeObject(objectEncoding(), this, value);
    checkObjectEncoding();
    AmfWriter(this, nullptr).write(value);
}
