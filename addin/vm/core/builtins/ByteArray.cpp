#include "vm/core/builtins/ByteArray.h"

#include <cstring>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/builtins/Amf3.h"

ByteArray::ByteArray(ZvmCore* core) : m_core(core), m_data(core, nullptr) {}

ByteArray::ByteArray(ZvmCore* core, ByteArrayBuffer* buffer) : m_core(core), m_data(core, nullptr, buffer, false) {}

ByteArray::~ByteArray() = default;

void ByteArray::appendBytes(const void* bytes, uint32_t count) {
    const uint32_t position = m_data.position();
    m_data.setPosition(m_data.length());
    m_data.write(bytes, count);
    m_data.setPosition(position);
}

void ByteArray::readBytes(Toplevel* toplevel, void* destination, uint32_t count) {
    if (bytesAvailable() < count) throwBuiltinError(m_core, toplevel, kEOFErrorClassIndex, kEndOfFileError);
    if (count == 0) return;
    m_data.read(destination, count);
}

double ByteArray::readDouble(Toplevel* toplevel) {
    if (bytesAvailable() < 8) throwBuiltinError(m_core, toplevel, kEOFErrorClassIndex, kEndOfFileError);
    return m_data.readDouble();
}

void ByteArray::writeObject(Toplevel* toplevel, Atom value) { AmfWriter(&m_data, toplevel).write(value); }

Atom ByteArray::readObject(Toplevel* toplevel) { return AmfReader(&m_data, toplevel).read(); }

ByteArrayBuffer* ByteArray::channelBuffer() const { return m_data.channelBuffer(); }
