#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CorePlayer/PlayerNames.h"
#include "core/sdoactions/NumberText.h"
#include "core/sdoactions/ScriptSlotSpace.h"
#include "core/sdoactions/ScriptZeroCountTable.h"

class ActionInterpreter;
class CorePlayer;
class SObject;
class ScriptObject;
class ScriptObjectHandle;
class ScriptThread;
struct ScriptAtomBox;
class ScriptHeap;
class ScriptNativeRecord;

// A string of the legacy engine (UTF-8). Interned strings (names) are unique per text and point
// at the interned lower-case form of their text, so lookups compare addresses.
struct ScriptString {
    std::string text;
    const ScriptString* fold = nullptr;  // names only
    // A string value's interned twin, found on its first use as a name (strings never change).
    mutable const ScriptString* name = nullptr;
    // Names only: the integer a canonical index name ("0", "17", never "017") stands for, else -1.
    int64_t index = -1;
    // Made from text of the platform's code page (content of version 5 and older): its own 8-bit
    // form is that code page's, not UTF-8.
    bool legacyEncoded = false;
};
static_assert(sizeof(ScriptString) <= 64, "a string fits its slot");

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
    // A bound value: the word points at a ScriptAtomBox (ScriptAtomBox.h).
    static constexpr uint64_t kBoundTag = 7;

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

    // Stores into engine memory, counted (ScriptCounted.h): the old value is let go first, an
    // object or bound value stored takes a reference, and assigning the word there does nothing.
    void Assign(ScriptAtom value);
    void SetUndefined();
    // A null object leaves undefined.
    void SetObject(ScriptObject* o);
    // The slot of a holder that goes: its value let go, the word left 0.
    void ClearHeapSlot();

    // Bound values (ScriptAtomBox.h): a word of tag 7 reads as its box's inner value.
    bool IsBound() const { return Tag() == kBoundTag; }
    ScriptAtomBox* GetBox() const;
    ScriptAtom Inner() const;
    // The binding name of a bound value; undefined for every other word.
    ScriptAtom GetBindingName() const;
    // With a name, the word becomes a new box holding its inner value under that name; with
    // anything else a bound value becomes its inner value again (and other words stay).
    void SetBinding(ScriptHeap& heap, ScriptAtom name);
    // The same for a word a slot holds: the box it leaves and the one it takes are counted.
    void SetBindingInHeap(ScriptHeap& heap, ScriptAtom name);

    // Values made in place: the word is written and what it held is not let go. The interpreter
    // is the player whose heap makes them; a version is the content version whose text rule
    // applies (UTF-8 from version 6, the platform's code page before).
    void FromStringBuffer(ActionInterpreter* in, const std::string& text, int32_t version);
    // A null text of content of version 5 or older leaves the word as it was.
    void FromCString(ActionInterpreter* in, const char* text, int32_t version);
    void FromString16(const ScriptString* s) { *this = FromString(s, false); }
    // The object as running code may see it: undefined when it may not reach it (the check does
    // not report), a clip's object as the reference to its clip, else the object.
    void FromObject(ActionInterpreter* in, ScriptObject* o);
    // A reference to the clip (a display object of a timeline, or the timeline), its script
    // object and handle made on first use; undefined, with an assertion, for anything else.
    void FromMovieClip(ActionInterpreter* in, SObject* clip);
    void FromMovieClip(ActionInterpreter* in, ScriptThread* clip);
    void NewObject(ActionInterpreter* in);
    void NewArray(ActionInterpreter* in);

    // A name (never a plain string) whose text is not empty.
    bool IsNonEmptyName() const;
    // The display object a clip reference or an object (a clip's, a button's, a text field's)
    // stands for now; null for any other value.
    SObject* ToDisplayObject(ActionInterpreter* in) const;
    // The text of a string or name in its own 8-bit form (the code page's for a legacy-encoded
    // string), or through UTF-8 always (ToUTF8Cached); anything else gives the empty text with an
    // assertion.
    std::string ToUTF8() const;
    std::string ToUTF8Cached() const;

    // Stores into engine memory: the old value is let go first (SetUndefined), then the value made
    // as the From... forms make it is stored.
    void SetNull();
    void SetBoolean(bool b);
    void SetInt(ActionInterpreter* in, int32_t v);
    void SetNumber(ActionInterpreter* in, double d);
    void SetStringBuffer(ActionInterpreter* in, const std::string& text, int32_t version);
    void SetString16(const ScriptString* s);
    // A null text of content of version 5 or older leaves undefined.
    void SetStringN(ActionInterpreter* in, const char* text, int32_t version);
    // The object is made first, then stored as SetObject stores it.
    void SetNewObject(ActionInterpreter* in);
    void SetNewArray(ActionInterpreter* in);
    // The same stores into a word of collected memory. The collector never marks while script
    // runs, so there is no marking barrier to apply: each is the counted store above.
    void SetStringBufferInHeap(ActionInterpreter* in, const std::string& text, int32_t version) {
        SetStringBuffer(in, text, version);
    }
    void SetString16InHeap(const ScriptString* s) { SetString16(s); }
    void SetStringNInHeap(ActionInterpreter* in, const char* text, int32_t version) { SetStringN(in, text, version); }
    void SetNumberInHeap(ActionInterpreter* in, double d) { SetNumber(in, d); }
    void SetObjectInHeap(ScriptObject* o) { SetObject(o); }

    // A store into a slot of collected memory (its holder the container): the old value let go,
    // an object or bound value stored takes a reference; storing what the slot holds changes
    // nothing. Marking would turn the container grey again, but the collector never marks while
    // script runs: the counted store is the whole barrier here.
    static void WriteBarrier(ScriptHeap* heap, const void* container, ScriptAtom* slot, ScriptAtom value);

private:
    // The old value let go, then a word that needs no count stored.
    void Store(ScriptAtom plain);
};

// What owns the engine's values. Number cells, strings and script-only objects are collected: a
// collection marks what its roots reach (ScriptHeap::Mark, MarkWords for words of unknown meaning)
// and the sweep frees the rest. Interned names and the other objects live until the heap ends;
// their values are roots.
class ScriptHeap {
public:
    // Values made since the last collection before another is due, at least (as much again as
    // survived the last one, above that).
    static constexpr size_t kMinCollectBytes = size_t{4} << 20;
    // The slot of one string; its text lies beyond.
    static constexpr size_t kStringSlot = 64;

    ScriptHeap() = default;
    // The heap of a player's engine: each object remembers the player's current security context
    // when it is made, and a collection frees its native record there.
    explicit ScriptHeap(CorePlayer* player) : m_player(player) {}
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
    // A new string; one made from a code page's text says so (legacyEncoded).
    ScriptAtom NewString(std::string text, bool legacyEncoded = false);
    const ScriptString* Intern(const std::string& text);
    // The interned decimal name of an index: the same name for the same index every time.
    const ScriptString* IndexName(uint32_t index);
    // "length", which every element helper and Array assignment asks for.
    const ScriptString* LengthName() {
        if (m_lengthName == nullptr) m_lengthName = Intern("length");
        return m_lengthName;
    }
    // "__proto__", one name for every heap: objects find their prototype slot without a heap.
    static const ScriptString* ProtoName() { return &kProtoName; }
    ScriptAtom Name(const std::string& text) { return ScriptAtom::FromString(Intern(text), true); }
    ScriptObject* Adopt(ScriptObject* object);
    size_t ObjectCount() const { return m_objects.size(); }
    // A new box, both atoms undefined; the heap frees it once a collection no longer marks it.
    ScriptAtomBox* NewBox();
    size_t BoxCount() const { return m_boxes.size(); }
    // A native record the heap owns from now on (ScriptNativeRecord's constructor calls it); a
    // collection that does not reach it frees it.
    void AdoptRecord(ScriptNativeRecord* record, size_t bytes);
    size_t RecordCount() const { return m_records.size(); }
    // A record reached: kept with what it holds (MarkObjects traces it). A reap leaves records
    // alone: what they hold is counted.
    void MarkRecord(const ScriptNativeRecord* record);
    // The objects the last collection kept: what the heap holds without the garbage made since.
    size_t ObjectsKeptByLastCollection() const { return m_keptByCollection; }
    // Cells, strings and objects made so far: a hostile block that allocates without end meets this.
    size_t Allocated() const { return m_made; }
    // Bytes of the numbers, string text and objects alive (those made since the last collection
    // count as alive until the next).
    size_t Bytes() const { return m_objectBytes + m_valueBytes; }
    // Number cells and strings alive by the same count.
    size_t LiveValues() const { return m_cells.LiveCount() + m_strings.LiveCount(); }
    size_t Collections() const { return m_collections; }
    // Collections come more often (tests of what they keep) or less.
    void SetMinCollectBytes(size_t bytes) {
        m_minCollect = bytes;
        m_collectAfter = bytes;
    }

    // Whether enough was made since the last collection for another to pay.
    bool WantsCollection() const {
        return m_sinceCollection + (t_extraBytes - m_extraBytesAtCollection) >= m_collectAfter;
    }
    // An object's extra record (native data, watches, a primitive) costs what the object's own size
    // does not show: records made on the thread count towards the next collection of its heaps.
    static void NoteExtraRecord(size_t bytes) { t_extraBytes += bytes; }
    // Marking, between collections' start and their sweep (or a reap's start and its end: then
    // only objects are marked, and only those the referrer names, not what they hold).
    void Mark(ScriptAtom a) {
        // A reap counts on boxes' counts: it looks at what they hold, never marks them.
        if (a.IsBound()) a = m_marking == Marking::kCollect ? MarkBox(a.GetBox()) : a.Inner();
        const int32_t tag = a.Tag();
        if (m_marking != Marking::kCollect) {
            if (tag == ScriptAtom::kObject)
                Mark(a.GetObject());
            else if (tag == ScriptAtom::kMovieClip)
                MarkClip(a.GetClip());
            return;
        }
        if (tag == ScriptAtom::kNumber)
            m_cells.Mark(a.word);
        else if (tag == ScriptAtom::kString || tag == ScriptAtom::kName)
            m_strings.Mark(a.word);
        else if (tag == ScriptAtom::kObject)
            Mark(a.GetObject());
        else if (tag == ScriptAtom::kMovieClip)
            MarkClip(a.GetClip());
    }
    // A clip reference keeps the object that owns its handle (the handle goes with the object).
    void MarkClip(const ScriptObjectHandle* clip);
    // A script-only object reached is kept with what it holds (MarkObjects follows it).
    void Mark(ScriptObject* o);
    void MarkString(const ScriptString* s) {
        if (m_marking == Marking::kCollect) m_strings.Mark(reinterpret_cast<uintptr_t>(s));
    }
    void Mark(const std::vector<ScriptAtom>& atoms) {
        for (const ScriptAtom& a : atoms) Mark(a);
    }
    // Every word of the range that points into a cell or string (tagged or not) keeps it.
    void MarkWords(const void* from, const void* to);
    // The aligned words of a range of foreign memory (a thread's stack) copied out.
    static void CopyWords(const void* from, const void* to, std::vector<uintptr_t>* words);
    // The values every object that is not script-only holds (its variables, accessors, elements,
    // value, prototype, watches, code with its closure, native record), then those of every
    // script-only object reached, until none is left.
    void MarkObjects();
    // Frees the cells, strings and script-only objects left unmarked; marks are cleared.
    void Sweep();
    // Marks the object script-only (see ScriptObject::m_scriptOnly).
    void MakeScriptOnly(ScriptObject* o);
    // Code outside the engine may keep the object: it is no longer script-only.
    static void Keep(ScriptAtom a);
    size_t ScriptOnlyCount() const { return m_scriptOnlyCount; }

    // The reap: script-only objects in the zero-count table that nothing uncounted reaches go
    // without a collection. The interpreter marks its roots between BeginReap and Reap; every
    // object's uncounted members (elements, accessors, watches, the primitive, native records)
    // count as referrers too. Freeing an object lets go of what it held, which may free more.
    ScriptZeroCountTable& ZeroCountTable() { return m_zeroCount; }
    bool WantsReap() const { return m_zeroCount.Live() >= m_reapAfter; }
    void SetMinReapEntries(uint32_t entries) {
        m_minReap = entries;
        SetReapAfter(0);
    }
    void BeginReap();
    // Returns the objects freed.
    size_t Reap();
    size_t Reaps() const { return m_reaps; }
    size_t ObjectsReaped() const { return m_reaped; }
    // The check of a reap (debug builds): the roots marked between BeginReapCheck and
    // EndReapCheck are followed through everything; a reap that would free what they reach stops
    // the program, naming the object and what reached it.
    void BeginReapCheck();
    void EndReapCheck();
    static constexpr bool kReapChecked =
#ifdef NDEBUG
        false;
#else
        true;
#endif
    // The version of the code running, which decides whether new objects wait in the table.
    void SetVersionSource(const int32_t* version) { m_version = version; }
    // Content of this version and older keeps its objects out of the table.
    static constexpr int32_t kUncountedVersion = 8;
    // Whether the object is among those made since ObjectCount() was count (no collection between).
    bool AdoptedSince(size_t count, const ScriptObject* o) const {
        for (size_t i = count; i < m_objects.size(); ++i)
            if (m_objects[i] == o) return true;
        return false;
    }

private:
    // The cells of recent values by their bits: a value made again (a pushed constant, a result
    // met before) takes its cell instead of a new one. Entries whose cell was freed are dropped.
    struct RecentNumber {
        uint64_t bits = 0;
        const double* cell = nullptr;
    };
    static constexpr int kRecentNumberBits = 10;
    static constexpr size_t kRecentNumbers = size_t{1} << kRecentNumberBits;
    void Made(size_t bytes) {
        ++m_made;
        m_valueBytes += bytes;
        m_sinceCollection += bytes;
    }
    void MarkHeld(const ScriptObject* o);
    // Marks the box and its name; its value is for the caller to mark.
    ScriptAtom MarkBox(ScriptAtomBox* box);
    // What an object holds outside its counts.
    void MarkUncounted(const ScriptObject* o);
    bool IsReapCandidate(const ScriptObject* o) const;
    // The next reap once the table holds this many entries more than now (at least the minimum).
    void SetReapAfter(size_t entries);
    // Frees objects, none of which may be used by another once freeing starts.
    void FreeAll(const std::vector<ScriptObject*>& dying);
    enum class Marking : uint8_t { kCollect, kReap, kCheck };
    Marking m_marking = Marking::kCollect;
    // What a reap's check found reached, and from where.
    std::unordered_map<const ScriptObject*, const ScriptObject*> m_reachedBy;
    const ScriptObject* m_holder = nullptr;
    bool m_checked = false;
    ScriptZeroCountTable m_zeroCount;
    static constexpr uint32_t kMinReapEntries = 4096;
    static constexpr size_t kReapShare = 4;
    // Of the words a reap reads (objects, their variables and elements): most objects hold few.
    static constexpr size_t kReapWordsShare = 16;
    uint32_t m_minReap = kMinReapEntries;
    uint32_t m_reapAfter = kMinReapEntries;
    size_t m_reaps = 0;
    size_t m_reaped = 0;
    const int32_t* m_version = nullptr;
    // An unmarked script-only object goes: one with a native record inside the context it was made
    // in, or with no context current when it was made in none.
    void Free(ScriptObject* o);
    RecentNumber m_recentNumbers[kRecentNumbers] = {};
    // Call-local objects reached and not yet followed; the addresses of all of them while a
    // collection marks (for MarkWords).
    std::vector<ScriptObject*> m_grey;
    std::vector<const ScriptNativeRecord*> m_greyRecords;
    std::unordered_set<uintptr_t> m_scriptOnlyAddresses;
    // The clip handles script-only objects own, by address, with their owners (for MarkWords).
    std::unordered_map<uintptr_t, ScriptObject*> m_scriptOnlyClips;
    size_t m_scriptOnlyCount = 0;
    ScriptSlotSpace m_cells{sizeof(double)};
    ScriptSlotSpace m_strings{kStringSlot};
    std::deque<ScriptString> m_names;
    static const ScriptString kProtoName;
    // Names are found by the player's intern hash of their UTF-16 text.
    struct NameHash {
        size_t operator()(const std::string& text) const {
            return static_cast<uint32_t>(PlayerNames::InternHashUtf8(text.data(), text.size()));
        }
    };
    std::unordered_map<std::string, ScriptString*, NameHash> m_nameTable{
        {{"__proto__", const_cast<ScriptString*>(&kProtoName)}}, 1024};
    // Index names asked for so far. The table grows only towards indices near what it holds, so
    // one far index costs no table; it never holds more than an element walk may visit.
    static constexpr uint32_t kCachedIndexNames = 1u << 24;
    static constexpr uint32_t kIndexNameReach = 1u << 16;
    std::vector<const ScriptString*> m_indexNames;
    const ScriptString* m_lengthName = nullptr;
    std::deque<ScriptObject*> m_objects;
    std::vector<ScriptAtomBox*> m_boxes;
    // Their addresses, for words of unknown meaning.
    std::unordered_set<uintptr_t> m_boxAddresses;
    std::vector<ScriptNativeRecord*> m_records;
    std::unordered_set<uintptr_t> m_recordAddresses;
    CorePlayer* m_player = nullptr;
    size_t m_made = 0;
    size_t m_objectBytes = 0;
    size_t m_valueBytes = 0;
    size_t m_sinceCollection = 0;
    static inline thread_local size_t t_extraBytes = 0;
    size_t m_extraBytesAtCollection = t_extraBytes;
    size_t m_minCollect = kMinCollectBytes;
    size_t m_collectAfter = kMinCollectBytes;
    size_t m_collections = 0;
    size_t m_keptByCollection = 0;
};
