#include "zsc/abc/AbcFields.h"

#include <stdexcept>

void appendVarU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        if (value < 0x80) {
            out.push_back(uint8_t(value));
            return;
        }
        out.push_back(uint8_t(value & 0x7F) | 0x80);
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

void AbcFields::add(std::string path, AbcEncoding encoding, uint64_t value) {
    m_fields.push_back(AbcField{std::move(path), encoding, value, {}});
}

void AbcFields::addBytes(std::string path, std::vector<uint8_t> bytes) {
    m_fields.push_back(AbcField{std::move(path), kEncBytes, 0, std::move(bytes)});
}

size_t AbcFields::indexOf(std::string_view path) const {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].path == path) return i;
    }
    throw std::out_of_range("no ABC field " + std::string(path));
}

bool AbcFields::has(std::string_view path) const {
    for (const AbcField& f : m_fields) {
        if (f.path == path) return true;
    }
    return false;
}

AbcField& AbcFields::at(std::string_view path) { return m_fields[indexOf(path)]; }

AbcFields& AbcFields::set(std::string_view path, uint64_t value) {
    AbcField& f = at(path);
    if (f.encoding == kEncBytes) throw std::invalid_argument("field " + f.path + " holds bytes");
    f.value = value;
    return *this;
}

AbcFields& AbcFields::setBytes(std::string_view path, std::vector<uint8_t> bytes) {
    AbcField& f = at(path);
    f.encoding = kEncBytes;
    f.bytes = std::move(bytes);
    return *this;
}

AbcFields& AbcFields::remove(std::string_view path) {
    m_fields.erase(m_fields.begin() + long(indexOf(path)));
    return *this;
}

AbcFields& AbcFields::insertBefore(std::string_view path, AbcField field) {
    m_fields.insert(m_fields.begin() + long(indexOf(path)), std::move(field));
    return *this;
}

AbcFields& AbcFields::insertAfter(std::string_view path, AbcField field) {
    m_fields.insert(m_fields.begin() + long(indexOf(path)) + 1, std::move(field));
    return *this;
}

AbcFields& AbcFields::cutInside(std::string_view path, size_t keep) {
    size_t i = indexOf(path);
    std::vector<uint8_t> head = encode(m_fields[i]);
    if (keep < head.size()) head.resize(keep);
    m_fields.resize(i + 1);
    m_fields[i].encoding = kEncBytes;
    m_fields[i].bytes = std::move(head);
    return *this;
}

std::vector<uint8_t> AbcFields::encode(const AbcField& field) const {
    std::vector<uint8_t> out;
    switch (field.encoding) {
    case kEncU8:
        out.push_back(uint8_t(field.value));
        break;
    case kEncU16:
        out.push_back(uint8_t(field.value));
        out.push_back(uint8_t(field.value >> 8));
        break;
    case kEncU30:
        appendVarU32(out, uint32_t(field.value));
        break;
    case kEncD64:
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(field.value >> (8 * i)));
        break;
    case kEncBytes:
        out = field.bytes;
        break;
    }
    return out;
}

size_t AbcFields::offsetOf(std::string_view path) const {
    size_t offset = 0;
    for (const AbcField& f : m_fields) {
        if (f.path == path) return offset;
        offset += encode(f).size();
    }
    throw std::out_of_range("no ABC field " + std::string(path));
}

std::vector<uint8_t> AbcFields::bytes() const {
    std::vector<uint8_t> out;
    for (const AbcField& f : m_fields) {
        std::vector<uint8_t> one = encode(f);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}
