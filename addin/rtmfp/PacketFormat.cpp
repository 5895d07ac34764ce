#include "rtmfp/PacketFormat.h"

uint32_t encodeVlu(uint64_t value, uint8_t* out) {
    uint8_t groups[kVluMaxBytes];
    uint32_t n = 0;
    groups[n++] = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
    while (value != 0 && n < kVluMaxBytes) {
        groups[n++] = static_cast<uint8_t>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = groups[n - 1 - i];
    return n;
}

uint32_t decodeVlu(const uint8_t* bytes, uint64_t* value, const uint8_t* end) {
    if (bytes == nullptr || end == nullptr) return 0;
    uint64_t result = 0;
    bool overflowed = false;
    // Read to the last byte however long: past 64 bits the value is all ones.
    for (uint32_t i = 0; bytes + i < end; ++i) {
        const uint8_t b = bytes[i];
        if (result > (uint64_t{1} << 57) - 1) overflowed = true;
        result = result << 7 | (b & 0x7f);
        if ((b & 0x80) == 0) {
            if (value != nullptr) *value = overflowed ? UINT64_MAX : result;
            return i + 1;
        }
    }
    return 0;
}

uint32_t decodeVluLength(const uint8_t* bytes, uint32_t* length, const uint8_t* end) {
    uint64_t value = 0;
    const uint32_t used = decodeVlu(bytes, &value, end);
    if (used == 0 || value > static_cast<uint64_t>(end - (bytes + used))) return 0;
    if (length != nullptr) *length = static_cast<uint32_t>(value);
    return used;
}

bool appendVlu(uint64_t value, RtmfpBuffer* buffer) {
    if (buffer == nullptr) return false;
    uint8_t bytes[kVluMaxBytes];
    return buffer->append(bytes, encodeVlu(value, bytes));
}

bool appendOption(uint64_t type, const void* value, uint32_t length, RtmfpBuffer* buffer) {
    if (buffer == nullptr || (value == nullptr && length != 0)) return false;
    uint8_t typeBytes[kVluMaxBytes];
    const uint32_t typeLength = encodeVlu(type, typeBytes);
    if (length > UINT32_MAX - typeLength) return false;
    const uint32_t old = buffer->length();
    if (appendVlu(typeLength + length, buffer) && buffer->append(typeBytes, typeLength) &&
        buffer->append(value, length)) {
        return true;
    }
    buffer->setLength(old);
    return false;
}

bool parseOptionList(const uint8_t* bytes, const uint8_t* end, OptionVisit visit, void* context, uint32_t* used) {
    if (bytes == nullptr || end == nullptr || end < bytes) return false;
    const uint8_t* cursor = bytes;
    while (cursor < end) {
        uint32_t length = 0;
        const uint32_t n = decodeVluLength(cursor, &length, end);
        if (n == 0) return false;
        cursor += n;
        if (length == 0) break;
        const uint8_t* optionEnd = cursor + length;
        uint64_t type = 0;
        const uint32_t typeBytes = decodeVlu(cursor, &type, optionEnd);
        if (typeBytes == 0) return false;
        if (visit != nullptr && !visit(type, cursor + typeBytes, length - typeBytes, context)) return false;
        cursor = optionEnd;
    }
    if (used != nullptr) *used = static_cast<uint32_t>(cursor - bytes);
    return true;
}

namespace {
uint8_t byteOr0(const uint8_t* datagram, uint32_t length, uint32_t i) { return i < length ? datagram[i] : 0; }
}  // namespace

uint32_t datagramSessionId(const uint8_t* datagram, uint32_t length) {
    uint32_t id = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t b = static_cast<uint8_t>(byteOr0(datagram, length, i) ^ byteOr0(datagram, length, 4 + i) ^
                                               byteOr0(datagram, length, 8 + i));
        id |= static_cast<uint32_t>(b) << (8 * i);
    }
    return id;
}

void scrambleSessionId(uint8_t* datagram, uint32_t length, uint32_t sessionId) {
    for (uint32_t i = 0; i < 4; ++i) {
        datagram[i] = static_cast<uint8_t>(static_cast<uint8_t>(sessionId >> (8 * i)) ^
                                           byteOr0(datagram, length, 4 + i) ^ byteOr0(datagram, length, 8 + i));
    }
}
