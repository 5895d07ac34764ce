#include "mediasdk/engine/IdHashTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mediasdk {

namespace {

// The layout of a string entry inside its 48 bytes.
struct StringEntry {
    uint32_t id;
    kernel::UTF8String* key;
    kernel::UTF8String* value;
};
static_assert(sizeof(StringEntry) <= size_t(IdHashTable::kStringEntrySize));

StringEntry* asStringEntry(uint8_t* entry) { return reinterpret_cast<StringEntry*>(entry); }
const StringEntry* asStringEntry(const uint8_t* entry) { return reinterpret_cast<const StringEntry*>(entry); }

// Entries that are large enough and keep the pointers aligned.
bool holdsStrings(uint32_t entrySize) {
    return entrySize >= sizeof(StringEntry) && entrySize % alignof(StringEntry) == 0;
}

}  // namespace

uint32_t shiftSumHash(const uint8_t* bytes, uint64_t length) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < length; ++i) sum += uint32_t(bytes[i]) << (i % 24);
    return sum;
}

uint32_t shiftSumHash(const kernel::UTF8String& text) {
    return shiftSumHash(reinterpret_cast<const uint8_t*>(text.c_str()), text.length());
}

uint32_t IdHashTable::idOf(const uint8_t* entry) {
    uint32_t id;
    std::memcpy(&id, entry, sizeof id);
    return id;
}

bool IdHashTable::init(uint32_t log2Slots, int32_t size) {
    const uint32_t n = 1u << (log2Slots & 31);
    slots = size > 0 ? static_cast<uint8_t*>(std::calloc(n, size_t(size))) : nullptr;
    slotCount = slots != nullptr ? n : 0;
    entrySize = slots != nullptr ? uint32_t(size) : 0;
    mask = slotCount != 0 ? slotCount - 1 : 0;
    count = 0;
    return slots != nullptr;
}

void IdHashTable::destroy() {
    std::free(slots);
    slots = nullptr;
    slotCount = 0;
    mask = 0;
    count = 0;
}

uint8_t* IdHashTable::firstFree(uint8_t* base, uint64_t m, uint32_t n, uint32_t id) const {
    const uint32_t start = uint32_t(id & m);
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* entry = base + uint64_t((start + k) % n) * entrySize;
        if (idOf(entry) == 0) return entry;
    }
    return nullptr;
}

bool IdHashTable::grow() {
    if (slots == nullptr || slotCount >= 0x80000000u) return false;
    const uint32_t n = slotCount * 2;
    auto* fresh = static_cast<uint8_t*>(std::calloc(n, entrySize));
    if (fresh == nullptr) return false;
    for (uint32_t i = 0; i < slotCount; ++i) {
        const uint8_t* entry = slots + uint64_t(i) * entrySize;
        const uint32_t id = idOf(entry);
        if (id != 0) std::memcpy(firstFree(fresh, n - 1, n, id), entry, entrySize);
    }
    std::free(slots);
    slots = fresh;
    slotCount = n;
    mask = n - 1;
    return true;
}

uint8_t* IdHashTable::insert(uint32_t id) {
    if (slots == nullptr) return nullptr;
    if (count >= slotCount && !grow()) return nullptr;
    if (uint8_t* entry = firstFree(slots, mask, slotCount, id)) return entry;
    if (!grow()) return nullptr;
    return firstFree(slots, mask, slotCount, 0);
}

uint8_t* IdHashTable::find(uint32_t id) const {
    if (slots == nullptr || id == 0) return nullptr;
    const uint32_t start = uint32_t(id & mask);
    for (uint32_t k = 0; k < slotCount; ++k) {
        uint8_t* entry = slots + uint64_t((start + k) % slotCount) * entrySize;
        if (idOf(entry) == id) return entry;
    }
    return nullptr;
}

uint8_t* IdHashTable::entryAt(int32_t n) const {
    if (n < 0) return nullptr;
    int32_t seen = 0;
    for (uint32_t i = 0; i < slotCount; ++i) {
        uint8_t* entry = slots + uint64_t(i) * entrySize;
        if (idOf(entry) == 0) continue;
        if (seen++ == n) return entry;
    }
    return nullptr;
}

const kernel::UTF8String* IdHashTable::entryKey(const uint8_t* entry) { return asStringEntry(entry)->key; }
const kernel::UTF8String* IdHashTable::entryValue(const uint8_t* entry) { return asStringEntry(entry)->value; }

const kernel::UTF8String* IdHashTable::getString(const kernel::UTF8String& key) const {
    const uint32_t id = shiftSumHash(key);
    if (slots == nullptr || id == 0 || !holdsStrings(entrySize)) return nullptr;
    const uint32_t start = uint32_t(id & mask);
    for (uint32_t k = 0; k < slotCount; ++k) {
        const StringEntry* entry = asStringEntry(slots + uint64_t((start + k) % slotCount) * entrySize);
        if (entry->id == id && kernel::UTF8String::compare(*entry->key, key) == 0) return entry->value;
    }
    return nullptr;
}

uint8_t* IdHashTable::putString(const kernel::UTF8String& key, const kernel::UTF8String& value) {
    const uint32_t id = shiftSumHash(key);
    if (id == 0 || !holdsStrings(entrySize)) return nullptr;
    // The id only picks the slot: a colliding name is another entry.
    if (slots != nullptr) {
        const uint32_t start = uint32_t(id & mask);
        for (uint32_t k = 0; k < slotCount; ++k) {
            StringEntry* entry = asStringEntry(slots + uint64_t((start + k) % slotCount) * entrySize);
            if (entry->id == id && kernel::UTF8String::compare(*entry->key, key) == 0) {
                *entry->value = value;
                return reinterpret_cast<uint8_t*>(entry);
            }
        }
    }
    auto* keyCopy = new (std::nothrow) kernel::UTF8String(key);
    auto* valueCopy = new (std::nothrow) kernel::UTF8String(value);
    uint8_t* slot = keyCopy != nullptr && valueCopy != nullptr ? insert(id) : nullptr;
    if (slot == nullptr) {
        delete keyCopy;
        delete valueCopy;
        return nullptr;
    }
    StringEntry* entry = asStringEntry(slot);
    entry->id = id;
    entry->key = keyCopy;
    entry->value = valueCopy;
    ++count;
    return slot;
}

void IdHashTable::freeStrings() {
    if (!holdsStrings(entrySize)) return;
    for (uint32_t i = 0; i < slotCount; ++i) {
        uint8_t* slot = slots + uint64_t(i) * entrySize;
        StringEntry* entry = asStringEntry(slot);
        if (entry->id == 0) continue;
        delete entry->key;
        delete entry->value;
        std::memset(slot, 0, entrySize);
    }
    count = 0;
}

}  // namespace mediasdk
