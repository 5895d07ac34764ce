#pragma once

#include <cstdint>

#include "vm/memory/GCObject.h"

class String;
class ZorvelString16Heap;

// The runtime's immutable UTF-16 string on a player's collector, exactly traced. Concatenation
// builds a rope that leans to the left and is flattened on its first read; the UTF-8 form and a
// case-folded twin are cached. Legacy strings hold text of movies older than version 6. The
// units live in a block of their own on the same collector (a rope's right part shares its
// buffer); the cached UTF-8 text and integer value are system memory that the finalizer frees.
class ZorvelString16 : public zvm::GCTraceableObject {
public:
    static ZorvelString16* Empty(ZorvelString16Heap& heap);
    static ZorvelString16* FromUTF8(ZorvelString16Heap& heap, const char* text, int movieVersion);
    static ZorvelString16* FromUTF16(ZorvelString16Heap& heap, const char16_t* text, int movieVersion);
    static ZorvelString16* FromUTF16N(ZorvelString16Heap& heap, const char16_t* units, int32_t count, int movieVersion);
    // The units of a script VM string, never legacy; null or empty gives the shared empty string.
    // Defined by the script host's library, which knows the VM.
    static ZorvelString16* FromScriptString(ZorvelString16Heap& heap, String* scriptString);
    // New strings on a collector.
    static ZorvelString16* NewUnits(zvm::GC* gc, const char16_t* units, int32_t count, bool legacy);
    static ZorvelString16* NewSubstring(zvm::GC* gc, ZorvelString16* source, int32_t start, int32_t count);
    static ZorvelString16* NewConcat(zvm::GC* gc, ZorvelString16* left, ZorvelString16* right);

    ~ZorvelString16() override;

    const char16_t* GetBuffer();
    // New copies (systemAlloc); null for an empty string.
    char* DupUTF8();
    char* DupNativeOrUTF8();
    double CharCodeAt(int32_t index);
    int Compare(ZorvelString16* other);
    int CompareToBuffer(const char16_t* units, bool otherLegacy);
    bool Equals(ZorvelString16* other) { return Compare(other) == 0; }
    bool RegionEquals(ZorvelString16Heap& heap, int32_t start, int32_t end, ZorvelString16* other);
    bool StartsWithASCII(const char* prefix);
    int32_t IndexOfFrom(char16_t unit, int32_t from);

    // Appends other to the string ref points at.
    static void Concat(ZorvelString16Heap& heap, ZorvelString16*& ref, ZorvelString16* other);
    ZorvelString16* Substring(ZorvelString16Heap& heap, int32_t start, int32_t end);
    ZorvelString16* ToLowerCopy(ZorvelString16Heap& heap);
    ZorvelString16* ToUpperCopy(ZorvelString16Heap& heap);
    ZorvelString16* GetFolded(ZorvelString16Heap& heap);

    int32_t length() const { return m_length; }
    bool legacy() const { return m_legacy != 0; }
    bool isRope() const { return static_cast<bool>(m_left); }
    void SetIntegerValue(int32_t value);
    const int32_t* integerValue() const { return m_integerValue; }

private:
    friend class ZorvelString16TestAccess;
    ZorvelString16() : m_integerValue(nullptr), m_utf8(nullptr), m_length(0), m_legacy(0) {}
    static ZorvelString16* Allocate(zvm::GC* gc);
    zvm::GC* gc() const { return zvm::GC::GetGC(this); }
    void SetUnits(const char16_t* units, int32_t count);
    void Flatten();
    ZorvelString16* CaseCopy(ZorvelString16Heap& heap, bool lower);
    bool HasHighUnit();

// clang-format off
#define ZORVEL_STRING16_FIELDS(F)                 \
    F(zvm::GCMember<char16_t>, m_buffer)          \
    F(zvm::GCMember<ZorvelString16>, m_left)      \
    F(zvm::GCMember<ZorvelString16>, m_folded)    \
    F(int32_t*, m_integerValue)                   \
    F(char*, m_utf8)                              \
    F(int32_t, m_length)                          \
    F(uint8_t, m_legacy)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, ZORVEL_STRING16_FIELDS)
#undef ZORVEL_STRING16_FIELDS
};
// clang-format on

// A growable UTF-16 buffer in system memory; the text is always followed by a 0 unit.
class ZorvelString16Builder {
public:
    explicit ZorvelString16Builder(int32_t capacity);
    ~ZorvelString16Builder();
    ZorvelString16Builder(const ZorvelString16Builder&) = delete;
    ZorvelString16Builder& operator=(const ZorvelString16Builder&) = delete;

    void AppendUnit(char16_t unit);
    void AppendUnits(const char16_t* units, uint32_t count);
    void AppendString(ZorvelString16* s);

    const char16_t* units() const { return m_units; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }

private:
    void Reserve(uint64_t capacity);

    char16_t* m_units = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
};
