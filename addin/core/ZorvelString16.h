#pragma once

#include <cstdint>

#include "standins/GC.h"

class ZorvelString16Heap;

// The runtime's immutable UTF-16 string on a player's collector. Concatenation builds a rope
// that leans to the left and is flattened on its first read; the UTF-8 form and a case-folded
// twin are cached. Legacy strings hold text of movies older than version 6.
class ZorvelString16 : public GCFinalizedObject {
public:
    static ZorvelString16* Empty(ZorvelString16Heap& heap);
    static ZorvelString16* FromUTF8(ZorvelString16Heap& heap, const char* text, int movieVersion);
    static ZorvelString16* FromUTF16(ZorvelString16Heap& heap, const char16_t* text, int movieVersion);
    static ZorvelString16* FromUTF16N(ZorvelString16Heap& heap, const char16_t* units, int32_t count, int movieVersion);
    // New strings on a collector.
    static ZorvelString16* NewUnits(GC* gc, const char16_t* units, int32_t count, bool legacy);
    static ZorvelString16* NewSubstring(GC* gc, ZorvelString16* source, int32_t start, int32_t count);
    static ZorvelString16* NewConcat(GC* gc, ZorvelString16* left, ZorvelString16* right);

    ~ZorvelString16() override;
    void Trace(GC* gc) override;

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
    explicit ZorvelString16(GC* gc) : m_gc(gc) {}
    static ZorvelString16* Allocate(GC* gc);
    void SetUnits(const char16_t* units, int32_t count);
    void Flatten();
    ZorvelString16* CaseCopy(ZorvelString16Heap& heap, bool lower);
    bool HasHighUnit();

    GCMember<char16_t> m_buffer;
    GCMember<ZorvelString16> m_left;
    GCMember<ZorvelString16> m_folded;
    int32_t* m_integerValue = nullptr;
    char* m_utf8 = nullptr;
    int32_t m_length = 0;
    uint8_t m_legacy = 0;
    // The collector of this object's page (the real collector finds it from the address).
    GC* m_gc;
};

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
