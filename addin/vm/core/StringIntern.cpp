// The string intern table: open addressing with growing probe steps, tombstones left by presweep,
// entries holding one counted reference each. Lookups by characters make no string when the text
// is already there.

#include <charconv>
#include <cmath>
#include <cstring>

#include "vm/core/AtomNumberText.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr uint32_t kFirstProbeStep = 7;

int32_t latin1Length(const char* chars, int32_t length) {
    if (length >= 0) return length;
    size_t n = std::strlen(chars);
    if (n > static_cast<size_t>(String::kMaxLength)) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<int32_t>(n);
}

// The unit at i of s's characters, read from the master's buffer for a dependent string.
template <class Char>
bool unitsEqual(const String* s, const Char* units, int32_t count) {
    if (s->length() != count) return false;
    if (s->is8Bit()) {
        const uint8_t* c = s->chars8();
        for (int32_t i = 0; i < count; ++i) {
            if (c[i] != static_cast<uint32_t>(units[i])) return false;
        }
    } else {
        const char16_t* c = s->chars16();
        for (int32_t i = 0; i < count; ++i) {
            if (c[i] != static_cast<uint32_t>(units[i])) return false;
        }
    }
    return true;
}

template <class Char>
uint32_t hashUnits(const Char* units, int32_t count) {
    uint32_t h = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto s = static_cast<int32_t>(h);
        h = static_cast<uint32_t>((s >> 28) ^ static_cast<int32_t>(h << 4)) ^ static_cast<uint32_t>(units[i]);
    }
    return h;
}

// The slot a hash starts at. The strings' hash keeps little entropy in its low bits for short
// texts of a small alphabet (digits fill only ten of sixteen values of each nibble), so the index
// is taken from the hash mixed through all its bits.
uint32_t homeSlot(uint32_t hash, uint32_t mask) {
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    return hash & mask;
}

}  // namespace

void ZvmCore::growStringsIfNeeded() {
    int64_t used = int64_t{m_stringCount} + m_stringTombstones;
    if (5 * used + 5 <= 4 * int64_t{m_stringCapacity}) return;
    int64_t capacity = 2 * int64_t{m_stringCount} > m_stringCapacity ? 2 * int64_t{m_stringCapacity} : m_stringCapacity;
    if (capacity >= kMaxTableCapacity) zvm::GCHeap::signalObjectTooLarge();
    rehashStrings(static_cast<int32_t>(capacity));
}

template <class Equal>
int32_t ZvmCore::findStringSlot(uint32_t hash, Equal&& equal) {
    growStringsIfNeeded();
    const uint32_t mask = static_cast<uint32_t>(m_stringCapacity) - 1;
    uint32_t i = homeSlot(hash, mask);
    uint32_t step = kFirstProbeStep;
    int32_t tombstone = -1;
    for (;;) {
        uintptr_t word = m_stringTable[i];
        if (word == 0) return tombstone >= 0 ? tombstone : static_cast<int32_t>(i);
        if (word == kTombstone) {
            if (tombstone < 0) tombstone = static_cast<int32_t>(i);
        } else if (equal(reinterpret_cast<String*>(word))) {
            return static_cast<int32_t>(i);
        }
        i = (i + step++) & mask;
    }
}

String* ZvmCore::insertString(int32_t slot, String* s) {
    uintptr_t old = m_stringTable[slot];
    if (old == kTombstone) --m_stringTombstones;
    s->setInterned();
    s->incrementRef();
    m_stringTable[slot] = reinterpret_cast<uintptr_t>(s);
    if (old > kTombstone) reinterpret_cast<String*>(old)->decrementRef();
    ++m_stringCount;
    return s;
}

void ZvmCore::rehashStrings(int32_t newCapacity) {
    if (static_cast<uint32_t>(newCapacity) >= kMaxTableCapacity) zvm::GCHeap::signalObjectTooLarge();
    uintptr_t* old = m_stringTable;
    uint32_t oldCapacity = static_cast<uint32_t>(m_stringCapacity);
    uintptr_t* table = newTable(static_cast<uint32_t>(newCapacity), false);
    const uint32_t mask = static_cast<uint32_t>(newCapacity) - 1;
    for (uint32_t j = 0; j < oldCapacity; ++j) {
        uintptr_t word = old[j];
        if (word <= kTombstone) continue;
        uint32_t i = homeSlot(reinterpret_cast<String*>(word)->hashCode(), mask);
        for (uint32_t step = kFirstProbeStep; table[i] != 0; ++step) i = (i + step) & mask;
        reinterpret_cast<String*>(word)->incrementRef();
        table[i] = word;
    }
    m_stringTable = table;
    m_stringCapacity = newCapacity;
    m_stringTombstones = 0;
    releaseTable(old, oldCapacity);
}

String* ZvmCore::internString(String* s) {
    if (s == nullptr || s->isInterned()) return s;
    int32_t slot = findStringSlot(s->hashCode(), [s](String* entry) { return entry->equals(*s); });
    uintptr_t word = m_stringTable[slot];
    if (word > kTombstone) return reinterpret_cast<String*>(word);
    // An interned name must not keep a much longer text alive.
    s->detachFromMaster();
    return insertString(slot, s);
}

String* ZvmCore::internConstantString(const char* text) { return internString(newConstantString(text)); }

String* ZvmCore::internStringLatin1(const char* chars, int32_t length) {
    length = latin1Length(chars, length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(chars);
    int32_t slot =
        findStringSlot(hashUnits(bytes, length), [&](String* entry) { return unitsEqual(entry, bytes, length); });
    uintptr_t word = m_stringTable[slot];
    if (word > kTombstone) return reinterpret_cast<String*>(word);
    String* s = newStringLatin1(chars, length);
    // Creation may have collected and dropped entries; the slot found stays free either way.
    return s->isInterned() ? s : insertString(slot, s);
}

String* ZvmCore::internStringUTF16(const char16_t* units, int32_t length) {
    if (length < 0) length = String::utf16Length(units);
    int32_t slot =
        findStringSlot(hashUnits(units, length), [&](String* entry) { return unitsEqual(entry, units, length); });
    uintptr_t word = m_stringTable[slot];
    if (word > kTombstone) return reinterpret_cast<String*>(word);
    String* s = String::createUTF16(this, units, length);
    return s->isInterned() ? s : insertString(slot, s);
}

String* ZvmCore::internStringUTF8(const char* bytes, int32_t length, bool constantBuffer, bool strict) {
    String* s = String::createUTF8(this, bytes, length, String::kAutoWidth, constantBuffer, strict);
    return s != nullptr ? internString(s) : nullptr;
}

String* ZvmCore::internSubstring(String* s, int32_t start, int32_t end) {
    if (s == nullptr) return nullptr;
    if (start < 0) start = 0;
    if (end > s->length()) end = s->length();
    if (end < start) end = start;
    if (start == 0 && end == s->length()) return internString(s);
    const int32_t count = end - start;
    int32_t slot;
    if (s->is8Bit()) {
        const uint8_t* units = s->chars8() + start;
        slot = findStringSlot(hashUnits(units, count), [&](String* entry) { return unitsEqual(entry, units, count); });
    } else {
        const char16_t* units = s->chars16() + start;
        slot = findStringSlot(hashUnits(units, count), [&](String* entry) { return unitsEqual(entry, units, count); });
    }
    uintptr_t word = m_stringTable[slot];
    if (word > kTombstone) return reinterpret_cast<String*>(word);
    String* sub = s->substring(start, end);
    if (sub->isInterned()) return sub;
    sub->detachFromMaster();
    return insertString(slot, sub);
}

String* ZvmCore::intern(Atom atom) {
    if (atomIsNull(atom) && atomKind(atom) != kSpecialType) return constantString(kNullString);
    switch (atomKind(atom)) {
    case kStringType: return internString(static_cast<String*>(atomPtr(atom)));
    case kSpecialType: return constantString(kUndefinedString);
    case kBooleanType: return booleanString(atom);
    case kNamespaceType: return static_cast<Namespace*>(atomPtr(atom))->uri();
    case kIntegerType: {
        int64_t v = atomToInt(atom);
        if (v >= INT32_MIN && v <= INT32_MAX) return intToString(static_cast<int32_t>(v));
        return internDouble(static_cast<double>(v));
    }
    case kDoubleType: return internDouble(atomToDouble(atom));
    default: return internString(string(atom));
    }
}

String* ZvmCore::intToString(int32_t value) {
    char text[12];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return internStringLatin1(text, static_cast<int32_t>(written.ptr - text));
}

String* ZvmCore::internUint32(uint32_t value) {
    if (value <= static_cast<uint32_t>(INT32_MAX)) return intToString(static_cast<int32_t>(value));
    return internDouble(static_cast<double>(value));
}

String* ZvmCore::internDouble(double value) {
    char text[kAtomNumberTextCapacity];
    int32_t length = atomFormatDouble(value, defaultCompat().word0, text);
    return internStringLatin1(text, length);
}

bool ZvmCore::findInternedUint(uint32_t value, String** out) {
    int32_t slot;
    if (value <= static_cast<uint32_t>(INT32_MAX)) {
        slot = findStringSlot(String::hashUint(value), [value](String* entry) {
            uint32_t parsed = 0;
            return entry->parseIndex(parsed) && parsed == value;
        });
    } else {
        char text[kAtomNumberTextCapacity];
        int32_t length = atomFormatDouble(static_cast<double>(value), defaultCompat().word0, text);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        slot =
            findStringSlot(hashUnits(bytes, length), [&](String* entry) { return unitsEqual(entry, bytes, length); });
    }
    uintptr_t word = m_stringTable[slot];
    if (word <= kTombstone) return false;
    *out = reinterpret_cast<String*>(word);
    return true;
}
