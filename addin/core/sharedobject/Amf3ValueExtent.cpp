#include "core/sharedobject/Amf3ValueExtent.h"

#include <vector>

#include "core/sharedobject/SolValue.h"

namespace {

enum Amf3Marker : uint8_t {
    kUndefined = 0x00,
    kNull = 0x01,
    kFalse = 0x02,
    kTrue = 0x03,
    kInteger = 0x04,
    kDouble = 0x05,
    kString = 0x06,
    kXmlDocument = 0x07,
    kDate = 0x08,
    kArray = 0x09,
    kObject = 0x0A,
    kXml = 0x0B,
    kByteArray = 0x0C,
    kVectorInt = 0x0D,
    kVectorUint = 0x0E,
    kVectorDouble = 0x0F,
    kVectorObject = 0x10,
    kDictionary = 0x11,
};

constexpr uint32_t kInlineBit = 1;
constexpr uint32_t kInlineTraitsBit = 2;
constexpr uint32_t kExternalizableBit = 4;
constexpr uint32_t kDynamicBit = 8;
constexpr unsigned kTraitsCountShift = 4;
constexpr size_t kU29MaxBytes = 4;

struct Traits {
    uint32_t sealedCount;
    bool dynamic;
};

class Extent {
public:
    Extent(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    size_t position() const { return m_at; }
    bool Value(int depthLeft);

private:
    bool Skip(size_t count) {
        if (count > m_length - m_at) return false;
        m_at += count;
        return true;
    }
    bool Byte(uint8_t* value) {
        if (m_at >= m_length) return false;
        *value = m_data[m_at++];
        return true;
    }
    bool U29(uint32_t* value) {
        uint32_t result = 0;
        for (size_t i = 0; i < kU29MaxBytes; ++i) {
            uint8_t b = 0;
            if (!Byte(&b)) return false;
            if (i == kU29MaxBytes - 1) {
                *value = (result << 8) | b;
                return true;
            }
            result = (result << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        *value = result;
        return true;
    }
    // A string body (inline or a reference); `empty` tells an inline empty string.
    bool StringBody(bool* empty) {
        uint32_t header = 0;
        if (!U29(&header)) return false;
        *empty = header == kInlineBit;
        return (header & kInlineBit) == 0 || Skip(header >> 1);
    }
    bool Count(uint32_t unitSize, uint32_t count) {
        return unitSize == 0 || count <= (m_length - m_at) / unitSize ? Skip(size_t{count} * unitSize) : false;
    }
    bool Object(int depthLeft);

    const uint8_t* m_data;
    size_t m_length;
    size_t m_at = 0;
    std::vector<Traits> m_traits;
};

bool Extent::Object(int depthLeft) {
    uint32_t header = 0;
    if (!U29(&header)) return false;
    if ((header & kInlineBit) == 0) return true;
    Traits traits{};
    if ((header & kInlineTraitsBit) == 0) {
        const uint32_t index = header >> 2;
        if (index >= m_traits.size()) return false;
        traits = m_traits[index];
    } else {
        if ((header & kExternalizableBit) != 0) return false;
        traits.dynamic = (header & kDynamicBit) != 0;
        traits.sealedCount = header >> kTraitsCountShift;
        bool empty = false;
        if (!StringBody(&empty)) return false;
        for (uint32_t i = 0; i < traits.sealedCount; ++i)
            if (!StringBody(&empty)) return false;
        m_traits.push_back(traits);
    }
    for (uint32_t i = 0; i < traits.sealedCount; ++i)
        if (!Value(depthLeft - 1)) return false;
    if (!traits.dynamic) return true;
    for (;;) {
        bool empty = false;
        if (!StringBody(&empty)) return false;
        if (empty) return true;
        if (!Value(depthLeft - 1)) return false;
    }
}

bool Extent::Value(int depthLeft) {
    if (depthLeft <= 0) return false;
    uint8_t marker = 0;
    if (!Byte(&marker)) return false;
    uint32_t header = 0;
    bool empty = false;
    switch (marker) {
    case kUndefined:
    case kNull:
    case kFalse:
    case kTrue: return true;
    case kInteger: return U29(&header);
    case kDouble: return Skip(sizeof(double));
    case kString:
    case kXmlDocument:
    case kXml:
    case kByteArray: return StringBody(&empty);
    case kDate: return U29(&header) && ((header & kInlineBit) == 0 || Skip(sizeof(double)));
    case kArray: {
        if (!U29(&header)) return false;
        if ((header & kInlineBit) == 0) return true;
        for (;;) {
            if (!StringBody(&empty)) return false;
            if (empty) break;
            if (!Value(depthLeft - 1)) return false;
        }
        const uint32_t count = header >> 1;
        // Each element takes at least one byte.
        if (count > m_length - m_at) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!Value(depthLeft - 1)) return false;
        return true;
    }
    case kObject: return Object(depthLeft);
    case kVectorInt:
    case kVectorUint:
    case kVectorDouble: {
        if (!U29(&header)) return false;
        if ((header & kInlineBit) == 0) return true;
        const uint32_t unit = marker == kVectorDouble ? sizeof(double) : sizeof(uint32_t);
        return Skip(1) && Count(unit, header >> 1);
    }
    case kVectorObject: {
        if (!U29(&header)) return false;
        if ((header & kInlineBit) == 0) return true;
        const uint32_t count = header >> 1;
        if (!Skip(1) || !StringBody(&empty) || count > m_length - m_at) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!Value(depthLeft - 1)) return false;
        return true;
    }
    case kDictionary: {
        if (!U29(&header)) return false;
        if ((header & kInlineBit) == 0) return true;
        const uint32_t count = header >> 1;
        if (!Skip(1) || count > (m_length - m_at) / 2) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!Value(depthLeft - 1) || !Value(depthLeft - 1)) return false;
        return true;
    }
    default: return false;
    }
}

}  // namespace

size_t Amf3ValueExtent(const uint8_t* data, size_t length) {
    Extent extent(data, length);
    return extent.Value(SolValue::kMaxNesting) ? extent.position() : 0;
}

bool Amf3InlineString(const std::string& value, std::string* text) {
    const auto* data = reinterpret_cast<const uint8_t*>(value.data());
    if (value.empty() || data[0] != kString) return false;
    uint32_t header = 0;
    size_t at = 1;
    for (size_t i = 0; i < kU29MaxBytes && at < value.size(); ++i) {
        const uint8_t b = data[at++];
        if (i == kU29MaxBytes - 1) {
            header = (header << 8) | b;
            break;
        }
        header = (header << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    if ((header & kInlineBit) == 0 || (header >> 1) > value.size() - at) return false;
    text->assign(value, at, header >> 1);
    return true;
}
