#include "core/sharedobject/SolValue.h"

#include <cstring>

#include "core/sharedobject/Amf3ValueExtent.h"

namespace {

constexpr size_t kMaxShortString = 0xFFFF;

}  // namespace

std::shared_ptr<SolValue> SolValue::Number(double value) {
    auto v = Of(kNumber);
    v->number = value;
    return v;
}

std::shared_ptr<SolValue> SolValue::Boolean(bool value) {
    auto v = Of(kBoolean);
    v->boolean = value;
    return v;
}

std::shared_ptr<SolValue> SolValue::String(std::string value) {
    auto v = Of(kString);
    v->text = std::move(value);
    return v;
}

std::shared_ptr<SolValue> SolValue::Object() { return Of(kObject); }

std::shared_ptr<SolValue> SolValue::Of(uint8_t marker) {
    auto v = std::make_shared<SolValue>();
    v->marker = marker;
    return v;
}

SolAmf0Writer::SolAmf0Writer(std::vector<uint8_t>* out, Amf0Table table) : m_out(out) {
    if (table == Amf0Table::kDataSection) m_table.push_back(nullptr);  // the data object
}

void SolAmf0Writer::PutU16(uint16_t value) {
    PutU8(static_cast<uint8_t>(value >> 8));
    PutU8(static_cast<uint8_t>(value));
}

void SolAmf0Writer::PutU32(uint32_t value) {
    PutU16(static_cast<uint16_t>(value >> 16));
    PutU16(static_cast<uint16_t>(value));
}

void SolAmf0Writer::PutBytes(const std::string& bytes) { m_out->insert(m_out->end(), bytes.begin(), bytes.end()); }

void SolAmf0Writer::PutDouble(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(static_cast<uint32_t>(bits >> 32));
    PutU32(static_cast<uint32_t>(bits));
}

void SolAmf0Writer::PutMembers(const SolValue& value) {
    for (const auto& [name, member] : value.members) {
        // A member name has a 16-bit length; longer names cannot be stored and are cut.
        const std::string stored = name.substr(0, kMaxShortString);
        PutU16(static_cast<uint16_t>(stored.size()));
        PutBytes(stored);
        PutValue(member);
    }
    PutU16(0);
    PutU8(SolValue::kObjectEnd);
}

void SolAmf0Writer::PutValue(const std::shared_ptr<SolValue>& value) {
    if (!value) {
        PutU8(SolValue::kNull);
        return;
    }
    const SolValue& v = *value;
    if (v.IsReferenceable()) {
        for (size_t i = 0; i < m_table.size() && i <= 0x7FFF; ++i) {
            if (m_table[i] == &v) {
                PutU8(SolValue::kReference);
                PutU16(static_cast<uint16_t>(i));
                return;
            }
        }
        m_table.push_back(&v);
    }
    switch (v.marker) {
    case SolValue::kNumber:
        PutU8(v.marker);
        PutDouble(v.number);
        break;
    case SolValue::kBoolean:
        PutU8(v.marker);
        PutU8(v.boolean ? 1 : 0);
        break;
    case SolValue::kString:
    case SolValue::kLongString:
        if (v.text.size() > kMaxShortString) {
            PutU8(SolValue::kLongString);
            PutU32(static_cast<uint32_t>(v.text.size()));
        } else {
            PutU8(SolValue::kString);
            PutU16(static_cast<uint16_t>(v.text.size()));
        }
        PutBytes(v.text);
        break;
    case SolValue::kXml:
        PutU8(v.marker);
        PutU32(static_cast<uint32_t>(v.text.size()));
        PutBytes(v.text);
        break;
    case SolValue::kObject:
        PutU8(v.marker);
        PutMembers(v);
        break;
    case SolValue::kTypedObject:
        PutU8(v.marker);
        PutU16(static_cast<uint16_t>(std::min(v.text.size(), kMaxShortString)));
        PutBytes(v.text.substr(0, kMaxShortString));
        PutMembers(v);
        break;
    case SolValue::kEcmaArray:
        PutU8(v.marker);
        PutU32(static_cast<uint32_t>(v.members.size()));
        PutMembers(v);
        break;
    case SolValue::kStrictArray:
        PutU8(v.marker);
        PutU32(static_cast<uint32_t>(v.elements.size()));
        for (const auto& element : v.elements) PutValue(element);
        break;
    case SolValue::kDate:
        PutU8(v.marker);
        PutDouble(v.number);
        PutU16(static_cast<uint16_t>(v.timeZone));
        break;
    case SolValue::kNull:
    case SolValue::kUndefined:
    case SolValue::kUnsupported: PutU8(v.marker); break;
    case SolValue::kAmf3:
        PutU8(v.marker);
        PutBytes(v.text);
        break;
    default: PutU8(SolValue::kUndefined); break;
    }
}

SolAmf0Reader::SolAmf0Reader(const uint8_t* data, size_t end, size_t position, Amf0Table table)
    : m_data(data), m_end(end), m_position(position) {
    if (table == Amf0Table::kDataSection) m_table.emplace_back();  // the data object: no value to refer to
}

bool SolAmf0Reader::PeekU8(uint8_t* value) const {
    if (m_position >= m_end) return false;
    *value = m_data[m_position];
    return true;
}

bool SolAmf0Reader::ReadU8(uint8_t* value) {
    if (!PeekU8(value)) return false;
    ++m_position;
    return true;
}

bool SolAmf0Reader::ReadU16(uint16_t* value) {
    if (m_end - m_position < 2 || m_position > m_end) return false;
    *value = static_cast<uint16_t>((m_data[m_position] << 8) | m_data[m_position + 1]);
    m_position += 2;
    return true;
}

bool SolAmf0Reader::ReadU32(uint32_t* value) {
    uint16_t high = 0;
    uint16_t low = 0;
    if (m_end - m_position < 4 || m_position > m_end) return false;
    ReadU16(&high);
    ReadU16(&low);
    *value = (uint32_t{high} << 16) | low;
    return true;
}

bool SolAmf0Reader::ReadDouble(double* value) {
    uint32_t high = 0;
    uint32_t low = 0;
    if (m_end - m_position < 8 || m_position > m_end) return false;
    ReadU32(&high);
    ReadU32(&low);
    const uint64_t bits = (uint64_t{high} << 32) | low;
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

bool SolAmf0Reader::ReadText(size_t length, std::string* text) {
    if (m_position > m_end || m_end - m_position < length) return false;
    text->assign(reinterpret_cast<const char*>(m_data + m_position), length);
    m_position += length;
    return true;
}

bool SolAmf0Reader::ReadShortText(std::string* text) {
    uint16_t length = 0;
    return ReadU16(&length) && ReadText(length, text);
}

bool SolAmf0Reader::ReadMembers(SolValue* value, int depthLeft) {
    for (;;) {
        std::string name;
        if (!ReadShortText(&name)) return false;
        uint8_t marker = 0;
        if (!PeekU8(&marker)) return false;
        if (name.empty() && marker == SolValue::kObjectEnd) {
            ++m_position;
            return true;
        }
        std::shared_ptr<SolValue> member;
        if (!ReadValue(&member, depthLeft)) return false;
        value->members.emplace_back(std::move(name), std::move(member));
    }
}

bool SolAmf0Reader::ReadValue(std::shared_ptr<SolValue>* out, int depthLeft) {
    uint8_t marker = 0;
    if (!ReadU8(&marker)) return false;
    if (marker == SolValue::kReference) {
        uint16_t index = 0;
        if (!ReadU16(&index) || index >= m_table.size() || !m_table[index]) return false;
        *out = m_table[index];
        return true;
    }
    auto value = SolValue::Of(marker);
    if (value->IsReferenceable()) {
        if (depthLeft <= 0) return false;
        // The slot is taken before the members are read and filled after: a value cannot refer
        // to itself while it is being read.
        const size_t slot = m_table.size();
        m_table.emplace_back();
        bool ok = true;
        switch (marker) {
        case SolValue::kObject: ok = ReadMembers(value.get(), depthLeft - 1); break;
        case SolValue::kTypedObject: ok = ReadShortText(&value->text) && ReadMembers(value.get(), depthLeft - 1); break;
        case SolValue::kEcmaArray: {
            uint32_t count = 0;
            ok = ReadU32(&count) && ReadMembers(value.get(), depthLeft - 1);
            break;
        }
        default: {
            uint32_t count = 0;
            if (!ReadU32(&count)) return false;
            // Each element takes at least one byte: a count beyond the data is a lie.
            if (count > m_end - m_position) return false;
            value->elements.reserve(count);
            for (uint32_t i = 0; ok && i < count; ++i) {
                std::shared_ptr<SolValue> element;
                ok = ReadValue(&element, depthLeft - 1);
                value->elements.push_back(std::move(element));
            }
            break;
        }
        }
        if (!ok) return false;
        m_table[slot] = value;
        *out = std::move(value);
        return true;
    }
    bool ok = true;
    switch (marker) {
    case SolValue::kNumber: ok = ReadDouble(&value->number); break;
    case SolValue::kBoolean: {
        uint8_t byte = 0;
        ok = ReadU8(&byte);
        value->boolean = byte != 0;
        break;
    }
    case SolValue::kString: ok = ReadShortText(&value->text); break;
    case SolValue::kLongString:
    case SolValue::kXml: {
        uint32_t length = 0;
        ok = ReadU32(&length) && ReadText(length, &value->text);
        break;
    }
    case SolValue::kDate: {
        uint16_t zone = 0;
        ok = ReadDouble(&value->number) && ReadU16(&zone);
        value->timeZone = static_cast<int16_t>(zone);
        break;
    }
    case SolValue::kNull:
    case SolValue::kUndefined:
    case SolValue::kUnsupported: break;
    case SolValue::kAmf3: {
        const size_t extent = m_acceptAmf3 ? Amf3ValueExtent(m_data + m_position, m_end - m_position) : 0;
        ok = extent > 0 && ReadText(extent, &value->text);
        break;
    }
    default:
        ok = false;  // an unknown marker or an object end out of place
        break;
    }
    if (!ok) return false;
    *out = std::move(value);
    return true;
}
