#pragma once
// The script VM's string: immutable once published, reference counted, in 8-bit (Latin-1) or
// 16-bit (UTF-16) storage, and of one of three kinds: dynamic (owns a collector buffer, with spare
// room at its end for in-place appends), static (points at memory it does not own) or dependent
// (a substring or an in-place append sharing its master's buffer). Lengths and positions count
// UTF-16 code units.

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/memory/RCObject.h"

class TextWriter;
class ZvmCore;

class String : public zvm::RCObject {
public:
    enum Width : int32_t { kAutoWidth = -1, k8 = 0, k16 = 1 };
    enum Kind : uint32_t { kDynamic = 0, kStatic = 1, kDependent = 2 };
    enum FlagBits : uint32_t {
        kWidthBit = 0x1,
        kKindShift = 1,
        kKindMask = 0x6,
        k7BitFlag = 0x8,
        kInternedFlag = 0x10,
        kNotIntFlag = 0x20,
        kNotIndexFlag = 0x40,
        kIntCachedFlag = 0x80,
        kIndexCachedFlag = 0x100,
        kSpareShift = 9,
    };
    static constexpr int32_t kMaxLength = 0x7FFFFFFF;
    static constexpr uint32_t kMaxSpare = 0x7FFFFF;
    static constexpr uint32_t kMaxIntAtomValue = 0x0FFFFFFF;

    // Creation. A negative length means the text ends at its terminating NUL.
    static String* createDynamic(zvm::GC* gc, const void* source, int32_t length, int32_t width, bool is7Bit,
                                 int32_t spare);
    static String* createLatin1(ZvmCore* core, const char* text, int32_t length = -1, int32_t width = k8,
                                bool staticBuffer = false);
    // Null when the text is refused: strict and a lone high surrogate, or width 0 and a unit above 255.
    static String* createUTF16(ZvmCore* core, const char16_t* units, int32_t length = -1, int32_t width = kAutoWidth,
                               bool staticBuffer = false, bool strict = false);
    // Null when strict decoding refuses the bytes, or width 0 cannot hold them.
    static String* createUTF8(ZvmCore* core, const char* bytes, int32_t length = -1, int32_t width = kAutoWidth,
                              bool staticBuffer = false, bool strict = false);
    String* copyToCore(ZvmCore* core) const;
    // [start, end) clamped to [0, length]; shares this string's buffer.
    String* substring(int32_t start, int32_t end);
    static String* append(String* left, String* right);
    static String* appendString(String* left, String* right);
    // width is that of chars: 0 for bytes, 1 for UTF-16 units.
    static String* appendChars(String* left, String* right, const void* chars, int32_t count, int32_t width);

    // Fields.
    int32_t length() const { return m_length; }
    bool is8Bit() const { return (m_flags & kWidthBit) == 0; }
    int32_t width() const { return static_cast<int32_t>(m_flags & kWidthBit); }
    Kind kind() const { return static_cast<Kind>((m_flags & kKindMask) >> kKindShift); }
    bool is7Bit() const { return (m_flags & k7BitFlag) != 0; }
    bool isInterned() const { return (m_flags & kInternedFlag) != 0; }
    void setInterned() { m_flags |= kInternedFlag; }
    // An 8-bit string found to hold only characters 0-127.
    void markSevenBit() {
        if (is8Bit()) m_flags |= k7BitFlag;
    }
    uint32_t flags() const { return m_flags; }
    uint32_t spare() const { return m_flags >> kSpareShift; }
    // The master of a dependent string, else null.
    String* master() const { return kind() == kDependent ? reinterpret_cast<String*>(m_extra) : nullptr; }
    const uint8_t* chars8() const { return static_cast<const uint8_t*>(charsStart()); }
    const char16_t* chars16() const { return static_cast<const char16_t*>(charsStart()); }
    Atom toAtom() const { return reinterpret_cast<Atom>(this) | kStringType; }

    // The unit at index; the index must lie below the length.
    char16_t charAt(int32_t index) const {
        assert(index >= 0 && index < m_length);
        return is8Bit() ? chars8()[index] : chars16()[index];
    }

    // Hashes of the characters; the three companions agree with hashCode for the same text.
    uint32_t hashCode() const;
    static uint32_t hashLatin1(const char* bytes, int32_t count);
    static uint32_t hashUTF16(const char16_t* units, int32_t count);
    static uint32_t hashUint(uint32_t value);
    // True with the value when the text is a canonical array index (0 to 4,294,967,294).
    bool parseIndex(uint32_t& value);
    // An int atom for a canonical integer text of at most 0x0FFFFFFF, else 0.
    Atom getIntAtom();
    static int32_t utf16Length(const char16_t* units);
    // A dependent string, or a static one inside [rangeStart, rangeStart + rangeBytes), copies its
    // characters and becomes dynamic.
    void makeDynamicIfInRange(const void* rangeStart, size_t rangeBytes);
    // A dependent string much shorter than its master copies its characters and lets it go.
    void detachFromMaster();
    void print(TextWriter& writer) const;

    // Comparison and equality.
    int32_t compare(const String& other, int32_t start, int32_t count) const;
    bool equals(const String& other) const;
    static bool equalsOrBothNull(const String* a, const String* b);
    bool equalsLatin1(const char* text, int32_t count = -1) const;
    bool equalsUTF16(const char16_t* units, int32_t count) const;
    int32_t localeCompare(ZvmCore* core, Atom other) const;

    // Search; -1 when not found.
    int32_t indexOf(const String* other, int32_t start = 0) const;
    int32_t lastIndexOf(const String* other, int32_t start = kMaxLength) const;
    int32_t indexOfLatin1(const char* text, int32_t count, int32_t start, int32_t end) const;
    int32_t indexOfCharCode(char16_t unit, int32_t start, int32_t end) const;
    bool matchesLatin1(const char* text, int32_t count, int32_t position) const;
    bool matchesLatin1IgnoreCase(const char* text, int32_t count, int32_t position) const;
    bool isWhitespace() const;

    // Slicing and single characters as the script methods clamp them.
    String* substr(int32_t start, int32_t count);
    String* substrI(int32_t start, int32_t count);
    String* substrD(double start, double count);
    String* substringI(int32_t start, int32_t end);
    String* substringD(double start, double end);
    String* sliceI(int32_t start, int32_t end);
    String* sliceD(double start, double end);
    int32_t indexOfI(const String* other, int32_t start) const;
    int32_t indexOfD(const String* other, double start) const;
    int32_t lastIndexOfI(const String* other, int32_t start) const;
    int32_t lastIndexOfD(const String* other, double start) const;
    String* charAtI(int32_t index);
    String* charAtU(uint32_t index);
    String* charAtD(double index);
    double charCodeAtI(int32_t index) const;
    double charCodeAtU(uint32_t index) const;
    double charCodeAtD(double index) const;
    int32_t charCodeAtIntI(int32_t index) const;
    int32_t charCodeAtIntU(uint32_t index) const;
    int32_t charCodeAtIntD(double index) const;

    // Case mapping; this string itself when nothing changes.
    String* toUpperCase();
    String* toLowerCase();
    String* caseMap(char16_t (*map)(char16_t));

    ~String() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    String(uintptr_t buffer, uintptr_t extra, int32_t length, uint32_t flags);
    const void* charsStart() const;
    String* masterOrSelf() { return kind() == kDependent ? master() : this; }
    uint32_t bufferCapacity() const;
    static String* newDependent(String* master, uintptr_t byteOffset, int32_t length, uint32_t extraFlags);
    static String* newStatic(zvm::GC* gc, const void* chars, int32_t length, int32_t width, bool is7Bit);
    void becomeDynamicCopy();
    void setBuffer(const void* buffer);

    // Dynamic and static kinds: the address of the first character; dependent: its byte offset in
    // the master's buffer.
    uintptr_t m_buffer;
    // Dependent kind: the master (one counted reference); others: the cached integer, if any.
    uintptr_t m_extra;
    int32_t m_length;
    uint32_t m_flags;
};

// The core that owns the strings of a collector.
ZvmCore* coreOf(zvm::GC* gc);
