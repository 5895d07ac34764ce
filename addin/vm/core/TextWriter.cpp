#include "vm/core/TextWriter.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/String.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/Utf.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// Digits of value in radix from the end of buffer; returns the first character.
char* formatUnsigned(uint64_t value, uint32_t radix, const char* digits, char* end) {
    char* at = end;
    *--at = 0;
    do {
        *--at = digits[value % radix];
        value /= radix;
    } while (value != 0);
    return at;
}

}  // namespace

TextWriter& TextWriter::setOutput(StringBuffer* buffer) {
    m_stream = nullptr;
    m_buffer = buffer;
    return *this;
}

TextWriter& TextWriter::setOutputStream(TextOutputStream* stream) {
    // A writer inside collected memory keeps its stream through the barrier.
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_stream), stream);
    m_buffer = nullptr;
    return *this;
}

TextWriter& TextWriter::writeChars(const void* chars, int32_t count, int32_t width) {
    if (m_stream != nullptr) {
        m_stream->write(chars, count, width);
    } else if (m_buffer != nullptr) {
        m_buffer->write(chars, count);
    }
    return *this;
}

TextWriter& TextWriter::writeCString(const char* text) {
    if (m_stream != nullptr) {
        m_stream->writeCString(text);
    } else if (m_buffer != nullptr) {
        m_buffer->writeCString(text);
    }
    return *this;
}

TextWriter& TextWriter::writeChar(char16_t unit) {
    if (unit == 0) return *this;
    uint8_t bytes[6];
    int32_t n = Utf::encodeCodePoint(unit, bytes);
    return writeChars(bytes, n, 0);
}

TextWriter& TextWriter::writeByte(uint8_t byte) {
    if (byte == 0) return *this;
    return writeChars(&byte, 1, 0);
}

TextWriter& TextWriter::writeInt(int32_t value) {
    char buffer[12];
    char* text = formatUnsigned(value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                          : static_cast<uint64_t>(value),
                                10, kUpperHex, buffer + sizeof buffer);
    if (value < 0) *--text = '-';
    return writeCString(text);
}

TextWriter& TextWriter::writePointer(uintptr_t value) {
    char buffer[65];
    return writeCString(formatUnsigned(value, 16, kLowerHex, buffer + sizeof buffer));
}

TextWriter& TextWriter::writeHexByte(uint8_t value) {
    char text[3] = {kUpperHex[value >> 4], kUpperHex[value & 15], 0};
    return writeCString(text);
}

TextWriter& TextWriter::writeHexWord(uint16_t value) {
    writeHexByte(static_cast<uint8_t>(value >> 8));
    return writeHexByte(static_cast<uint8_t>(value));
}

TextWriter& TextWriter::writeDouble(double value) {
    const String* text = nullptr;
    if (m_core != nullptr) text = NumberUtils::convertDoubleToString(m_core, value, NumberUtils::kModeToString, 15);
    return writeString(text);
}

TextWriter& TextWriter::writeString(const String* s) {
    if (s == nullptr) return writeCString("(null)");
    s->print(*this);
    return *this;
}

TextWriter& TextWriter::writeMethodInfo(const MethodInfo* method) {
    if (method == nullptr) return writeCString("null");
    String* name = method->getMethodName(method->declaringTraits());
    if (name == nullptr) return writeCString("?()");
    writeString(name);
    return writeCString("()");
}

TextWriter& TextWriter::writeMultiname(const Multiname& name) {
    name.format(*this);
    return *this;
}

void String::print(TextWriter& writer) const {
    if (is8Bit() && is7Bit()) {
        writer.writeChars(chars8(), m_length, k8);
        return;
    }
    for (int32_t i = 0; i < m_length; ++i) writer.writeChar(charAt(i));
}
