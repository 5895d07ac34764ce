#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "core/sdoactions/NumberText.h"

class ScriptObject;
class ScriptObjectHandle;

// A string of the legacy engine (UTF-8). Interned strings (names) are unique per text and point
// at the interned lower-case form of their text, so lookups compare addresses.
struct ScriptString {
    std::string text;
    const ScriptString* fold = nullptr;  // names only
    // A string value's interned twin, found on its first use as a name (strings never change).
    mutable const ScriptString* name = nullptr;
};

// One tagged word: the low 3 bits are the tag; tag 2's kind is the low 5 bits.
class ScriptAtom {
public:
    enum Kind : int32_t {
        kInteger = 0,
        kNumber = 1,
        kUndefined = 2,
        kMovieClip = 3,
        kString = 4,
        kName = 5,
        kObject = 6,
        kNull = 10,
        kBoolean = 18,
    };
    static constexpr uint64_t kUndefinedWord = 2;
    static constexpr uint64_t kNullWord = 10;
    static constexpr uint64_t kFalseWord = 18;
    static constexpr uint64_t kTrueWord = 50;
    static constexpr int32_t kIntMin = -268435456;
    static constexpr int32_t kIntMax = 268435455;

    uint64_t word = kUndefinedWord;

    ScriptAtom() = default;
    static ScriptAtom FromWord(uint64_t w) {
        ScriptAtom a;
        a.word = w;
        return a;
    }
    static ScriptAtom Undefined() { return FromWord(kUndefinedWord); }
    static ScriptAtom Null() { return FromWord(kNullWord); }
    static ScriptAtom FromBoolean(bool b) { return FromWord(b ? kTrueWord : kFalseWord); }
    // Only for values inside the inline range.
    static ScriptAtom FromInlineInt(int32_t v) {
        return FromWord(
            static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v) << 3))));
    }
    static ScriptAtom FromString(const ScriptString* s, bool name) {
        return FromWord(reinterpret_cast<uint64_t>(s) | (name ? 5u : 4u));
    }
    static ScriptAtom FromObjectPtr(ScriptObject* o) {
        return o == nullptr ? Undefined() : FromWord(reinterpret_cast<uint64_t>(o) | 6u);
    }
    // A movie-clip reference: it points at the clip's handle, which finds the clip again.
    static ScriptAtom FromClip(ScriptObjectHandle* h) {
        return h == nullptr ? Undefined() : FromWord(reinterpret_cast<uint64_t>(h) | 3u);
    }

    int32_t Tag() const { return static_cast<int32_t>(word & 7); }
    int32_t GetKind() const { return Tag() == 2 ? static_cast<int32_t>(word & 31) : Tag(); }
    bool IsNumber() const { return (GetKind() >> 1) == 0; }
    bool IsString() const { return GetKind() == kString || GetKind() == kName; }
    bool IsObject() const { return GetKind() == kObject; }
    bool IsClip() const { return GetKind() == kMovieClip; }
    ScriptObjectHandle* GetClip() const { return reinterpret_cast<ScriptObjectHandle*>(word & ~uint64_t{7}); }
    bool IsUndefined() const { return word == kUndefinedWord; }
    bool IsNull() const { return word == kNullWord; }
    bool IsBoolean() const { return GetKind() == kBoolean; }
    bool GetBoolean() const { return (word & 32) != 0; }
    int32_t GetInt() const { return static_cast<int32_t>(static_cast<uint32_t>(word)) >> 3; }
    double GetDouble() const { return *reinterpret_cast<const double*>(word & ~uint64_t{7}); }
    double GetNumber() const { return Tag() == kInteger ? GetInt() : GetDouble(); }
    const ScriptString* GetString16() const { return reinterpret_cast<const ScriptString*>(word & ~uint64_t{7}); }
    ScriptObject* GetObject() const { return reinterpret_cast<ScriptObject*>(word & ~uint64_t{7}); }
    bool operator==(const ScriptAtom& o) const { return word == o.word; }
};

// What owns the engine's values: number cells, strings and objects live until the heap ends.
class ScriptHeap {
public:
    ScriptHeap() = default;
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // The number rule: integral values of 29 bits stay inline (-0 too), the rest is a cell.
    ScriptAtom FromNumber(double d);
    ScriptAtom FromInt(int32_t v) {
        return v >= ScriptAtom::kIntMin && v <= ScriptAtom::kIntMax ? ScriptAtom::FromInlineInt(v) : FromNumber(v);
    }
    ScriptAtom FromUInt(uint32_t v) {
        return v <= ScriptAtom::kIntMax ? ScriptAtom::FromInlineInt(static_cast<int32_t>(v)) : FromNumber(v);
    }
    ScriptAtom NewString(std::string text);
    const ScriptString* Intern(const std::string& text);
    ScriptAtom Name(const std::string& text) { return ScriptAtom::FromString(Intern(text), true); }
    ScriptObject* Adopt(ScriptObject* object);
    size_t ObjectCount() const { return m_objects.size(); }
    // Cells and strings made so far: a hostile block that allocates without end meets this.
    size_t Allocated() const { return m_numbers.size() + m_strings.size() + m_objects.size(); }
    // Bytes of numbers, string text and objects made so far.
    size_t Bytes() const { return m_bytes; }

private:
    // The cells of recent values by their bits: a value made again (a pushed constant, a result
    // met before) takes its cell instead of a new one.
    struct RecentNumber {
        uint64_t bits = 0;
        const double* cell = nullptr;
    };
    static constexpr int kRecentNumberBits = 10;
    static constexpr size_t kRecentNumbers = size_t{1} << kRecentNumberBits;
    RecentNumber m_recentNumbers[kRecentNumbers] = {};
    std::deque<double> m_numbers;
    std::deque<ScriptString> m_strings;
    std::unordered_map<std::string, ScriptString*> m_names;
    std::deque<ScriptObject*> m_objects;
    size_t m_bytes = 0;
};
