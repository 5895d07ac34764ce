#include "mediasdk/sdk/StringTable.h"

#include <cstring>

namespace mediasdk {

uint32_t shiftSumHash(const char* bytes, uint64_t length) {
    uint32_t hash = 0;
    for (uint64_t i = 0; i < length; ++i) hash += uint32_t(uint8_t(bytes[i])) << (i % 24);
    return hash;
}

bool StringTable::putString(const kernel::UTF8String& key, const kernel::UTF8String& value) {
    const char* k = key.isNull() ? "" : key.c_str();
    const uint64_t length = key.isNull() ? 0 : uint64_t(key.length());
    return m_entries.append(Entry{shiftSumHash(k, length), key, value});
}

const char* StringTable::entryAt(uint32_t index, const char** key, uint64_t* valueLength) const {
    if (index >= m_entries.count()) return nullptr;
    const Entry& e = m_entries[index];
    if (key) *key = e.key.isNull() ? "" : e.key.c_str();
    if (valueLength) *valueLength = e.value.isNull() ? 0 : uint64_t(e.value.length());
    return e.value.isNull() ? "" : e.value.c_str();
}

const char* StringTable::lookup(const char* name, uint64_t* valueLength) const {
    if (name == nullptr) return nullptr;
    const uint64_t length = std::strlen(name);
    const uint32_t hash = shiftSumHash(name, length);
    // Match the name as well as its hash: two names with one hash are both found.
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        const Entry& e = m_entries[i];
        if (e.hash != hash || e.key.isNull() || uint64_t(e.key.length()) != length ||
            std::memcmp(e.key.c_str(), name, length) != 0)
            continue;
        if (valueLength) *valueLength = e.value.isNull() ? 0 : uint64_t(e.value.length());
        return e.value.isNull() ? "" : e.value.c_str();
    }
    return nullptr;
}

}  // namespace mediasdk
