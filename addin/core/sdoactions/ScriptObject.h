#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptCounted.h"
#include "core/sdoactions/ScriptObjectExtra.h"
#include "core/sdoactions/ScriptObjectHandle.h"
#include "core/sdoactions/ScriptObjectIterator.h"
#include "core/sdoactions/ScriptScopeEntry.h"
#include "core/sdoactions/ScriptVariableArray.h"
#include "core/sdoactions/ScriptVariableIndex.h"

class ActionInterpreter;
class SecurityContext;
struct ClipEventShown;
struct NativeCallInfo;

// A native method: writes call->result.
using NativeProc = void (*)(ActionInterpreter* interp, NativeCallInfo* call);

// The code of a script function: a private copy of the body, its header and what it closes over.
struct ScriptFunctionCode {
    std::vector<uint8_t> body;
    std::vector<std::pair<uint8_t, const ScriptString*>> params;  // register (0: a variable), name
    std::vector<ScriptAtom> pool;                                 // the defining context's constants
    ScriptScopeEntry::Ref scope;                                  // the closure, innermost first
    bool function2 = false;
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    int32_t version = 0;
    // The context of the code that defined the function: its body runs there.
    SecurityContext* context = nullptr;
};

// The type byte of a legacy object.
enum ScriptObjectType : uint8_t {
    kObjectPlain = 0,
    kObjectNumber = 4,
    kObjectBoolean = 5,
    kObjectString = 6,
    kObjectArray = 7,
    kObjectXML = 10,
    kObjectXMLNode = 11,
};

// The native record of an object (XML nodes); the object owns it. When the collector frees the
// object, the record's destructor runs inside the security context the object was made in
// (ScriptObject::m_context).
class ScriptNativeData {
public:
    virtual ~ScriptNativeData() = default;
    // A record that keeps values of its own (outside any object's variables) marks them here, or
    // a collection frees its strings and numbers.
    virtual void MarkValues(ScriptHeap& /*heap*/) const {}
};

class ScriptObject : public ScriptCounted {
public:
    // Slots an object starts with, at least.
    static constexpr uint32_t kMinCapacity = 4;
    explicit ScriptObject(uint8_t type = kObjectPlain, uint32_t capacity = kMinCapacity);
    ~ScriptObject() override;
    ScriptObject* AsObject() override { return this; }
    // Gives back every counted reference the object holds (its variables' values, its prototype,
    // interfaces and a function's scope chain); the destructor does, and a sweep before any of
    // the objects it frees goes, as they may name each other.
    void ReleaseCounted();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Native data, interfaces, watches and the primitive value: read through the accessors below.
    ScriptObjectExtra* m_extra = ScriptObjectExtra::Empty();
    uint8_t m_type;
    // An object only script has seen (a call's activation, arguments and super, a catch scope,
    // an object or array literal) until it is given to a native or handed outside the engine:
    // freed by a collection once nothing reaches it. Every other object lives until the heap
    // ends, as code outside the engine may keep its address.
    bool m_scriptOnly = false;
    bool m_marked = false;  // during a collection
    // One bit per clip-event handler variable ("on..." name) of the object's own, by event index
    // (in the room the flags above leave, so objects stay their size).
    uint32_t m_clipEventMask = 0;
    // The player's current security context when the object was made (null: none was current).
    // The collector frees the object's native record there, whichever code's run collects.
    SecurityContext* m_context = nullptr;
    // Functions: script code or a native procedure with its method id.
    ScriptFunctionCode* m_code = nullptr;
    NativeProc m_native = nullptr;
    int32_t m_nativeId = 0;
    bool m_isFunction = false;
    // The script object of a movie clip: the handle that names its clip.
    ScriptObjectHandle* m_clip = nullptr;

    // The fields of the extra record. A setter that changes nothing leaves the object on the
    // shared empty record.
    ScriptNativeData* NativeData() const { return m_extra->nativeData; }
    void SetNativeData(ScriptNativeData* data) {
        if (data != m_extra->nativeData) Extra().nativeData = data;
    }
    const ScriptAtom& Primitive() const { return m_extra->primitive; }
    void SetPrimitive(ScriptAtom value) {
        if (value.word != m_extra->primitive.word) Extra().primitive = value;
    }
    const std::vector<ScriptAtom>& Interfaces() const { return m_extra->interfaces; }
    // Set once: a prototype that has its interfaces keeps them, and an empty list sets nothing.
    void SetInterfaces(const std::vector<ScriptAtom>& list) {
        if (m_extra->interfaces.empty() && !list.empty()) {
            for (const ScriptAtom& a : list) ScriptCounted::Reference(a);
            Extra().interfaces = list;
        }
    }
    // The watch records, or null before the object's first watch or accessor property.
    const ScriptWatchTable* WatchTable() const { return m_extra->watches.get(); }
    bool HasWatches() const { return m_extra->watches != nullptr && !m_extra->watches->Empty(); }
    bool HasExtra() const { return m_extra != ScriptObjectExtra::Empty(); }

    // Own variables only; caseSensitive compares addresses of names, else their lower-case
    // twins. The first variable in order that matches is the one found; an exact lookup also
    // becomes the last-found slot, which the next lookup of that name tries first.
    ScriptVariable* FindOwn(const ScriptString* name, bool caseSensitive);
    ScriptVariable* FindVariableExact(const ScriptString* name) { return FindOwn(name, true); }
    // A new slot after the others (the name is not looked up). Flags 0x1 and 0x2 ride in the name
    // word; the others that are stored (not 0x0040) go to the slot's holder.
    ScriptVariable* Add(const ScriptString* name, ScriptAtom value, uint16_t flags);
    // The own variable of the name takes the value (created with the flags when missing); a
    // read-only one is left unless the flags carry kVarOverwriteReadOnly: null then.
    ScriptVariable* SetVariable(const ScriptString* name, ScriptAtom value, uint16_t flags, bool caseSensitive = true);
    // Stores into a slot of this object, keeping the slot's binding; a store under __proto__
    // keeps the cached prototype.
    void AssignSlot(ScriptVariable* slot, ScriptAtom value);
    // Binds the slot's value to a text field's variable name (its full path), or unbinds it with
    // anything but a name.
    static void BindSlot(ScriptVariable* slot, ScriptHeap& heap, ScriptAtom name) { slot->Bind(heap, name); }
    // Removing a variable leaves a hole and drops its accessors and the record that only
    // guarded them.
    bool RemoveVariable(const ScriptString* name, bool caseSensitive);

    // The object under __proto__, or null: none, not an object, or hidden from the version
    // (kAnyVersion sees every member).
    static constexpr int32_t kAnyVersion = 0x7FFFFFFF;
    ScriptObject* GetProto(int32_t version = kAnyVersion);
    // __proto__ not enumerated and not deletable, with the low byte of the flags.
    ScriptVariable* SetProto(ScriptAtom value, uint16_t flags = 0);
    ScriptVariable* SetProto(ScriptObject* proto) { return SetProto(ScriptAtom::FromObjectPtr(proto)); }
    // The object last stored under __proto__ (null when that was no object).
    ScriptObject* CachedProto() const { return m_cachedProto.get(); }
    // The interned name shared by every heap.
    static const ScriptString* ProtoName() { return ScriptHeap::ProtoName(); }

    // The slot array: slots below UsedSlots() are live or holes.
    uint32_t UsedSlots() const { return m_used; }
    uint32_t Capacity() const { return m_slots->Capacity(); }
    uint32_t LiveCount() const;
    // The live slot at a slot number, or null for a hole or a number past the used ones.
    ScriptVariable* LiveSlot(uint32_t i) { return i < m_used && !(*m_slots)[i].IsHole() ? &(*m_slots)[i] : nullptr; }
    const ScriptVariable* LiveSlot(uint32_t i) const {
        return i < m_used && !(*m_slots)[i].IsHole() ? &(*m_slots)[i] : nullptr;
    }
    uint32_t SlotNumber(const ScriptVariable* slot) const { return static_cast<uint32_t>(slot - m_slots->Data()); }
    // Grows by one each time the slots move (growth or compaction): iterators end then.
    uint32_t ArrayGeneration() const { return m_generation; }
    bool Indexed() const { return m_index != nullptr; }
    const ScriptVariableIndex* Index() const { return m_index.get(); }
    static constexpr size_t kIndexedFrom = 8;

    std::shared_ptr<ScriptWatch> FindWatch(const ScriptString* name, bool caseSensitive) const;
    // The name's record, made when there is none.
    std::shared_ptr<ScriptWatch> TakeWatch(const ScriptString* name, bool caseSensitive);
    void DropWatch(const ScriptString* name, bool caseSensitive);
    bool IsArray() const { return m_type == kObjectArray; }

    // Length and elements. Element i is the variable under the heap's index name of i; `length`
    // is a variable of its own, which assignment keeps on Arrays (ActionInterpreter::SetMember).
    // Reading `length` converts it and setting it runs its watch: either may run script, so the
    // object may have other elements afterwards. The interpreter is the player of the object's
    // heap.
    // `length` as an unsigned 32-bit integer; 0 when missing.
    uint32_t GetLength(ActionInterpreter* in);
    // `length` as a signed 32-bit integer; 0 when missing.
    int32_t GetLengthNumber(ActionInterpreter* in);
    // Sets `length`, deleting an Array's elements at and above it; with create, a missing
    // `length` is made (not enumerated, not deleted).
    void SetLength(ActionInterpreter* in, uint32_t length, bool create);
    // Copies element index into out when it exists below GetLength (GetArrayElement: below
    // GetLengthNumber); out is left as it was otherwise.
    bool GetElement(ActionInterpreter* in, int64_t index, ScriptAtom* out);
    bool GetArrayElement(ActionInterpreter* in, int64_t index, ScriptAtom* out);
    // Deletes the element, then assigns it: the element's slot, or null when nothing was stored.
    ScriptVariable* SetElement(ActionInterpreter* in, uint32_t index, ScriptAtom value);
    // Stores the value at index GetLength with the flags; a non-Array's `length` then follows.
    ScriptVariable* AppendElement(ActionInterpreter* in, ScriptAtom value, uint16_t flags = 0);
    // Takes the last element (when there is one) into out and deletes it; an Array's length
    // drops by one. False for a length of 0.
    bool PopElement(ActionInterpreter* in, ScriptAtom* out);
    // Element to takes the value of element from (undefined when there is none).
    void MoveElement(ActionInterpreter* in, uint32_t from, uint32_t to);
    // count > 0 opens count undefined elements at the front; count < 0 removes -count elements
    // from the front. An Array's length follows.
    void ShiftElements(ActionInterpreter* in, int32_t count);
    // Elements 0 to GetLength - 1, a missing one as undefined (what natives read a list as); a
    // length past kMaxElementWalk stops the script and gives nothing.
    std::vector<ScriptAtom> CopyElements(ActionInterpreter* in);
    // Walks over this many indices stop the script instead (a length may be set to 2^32 - 1
    // without any element: walking it would take minutes and make billions of variables).
    static constexpr uint32_t kMaxElementWalk = 1u << 24;

private:
    // The object's own record, made on first need.
    ScriptObjectExtra& Extra() {
        if (!HasExtra()) {
            m_extra = new ScriptObjectExtra;
            ScriptHeap::NoteExtraRecord(sizeof(ScriptObjectExtra));
        }
        return *m_extra;
    }
    // When the slots run out: live slots to the front in order, into an array twice as large
    // when at least three quarters are live.
    void Compact();
    ScriptVariable* ScanOwn(const ScriptString* name, bool caseSensitive);
    void IndexAll();
    void IndexSlot(uint32_t slot);
    // Removes a slot without the interpreter's removal steps (an element moved to the end).
    void DropSlot(ScriptVariable* slot);
    // Makes the missing `length` (not enumerated, not deleted) with the value.
    void CreateLength(ActionInterpreter* in, uint32_t length);
    // Deletes an Array's elements in [from, to), in increasing order.
    void DeleteElements(ActionInterpreter* in, uint32_t from, uint32_t to);

    ScriptCountedPtr<ScriptObject> m_cachedProto;
    std::unique_ptr<ScriptVariableArray> m_slots;
    std::unique_ptr<ScriptVariableIndex> m_index;
    uint32_t m_used = 0;
    uint32_t m_lastFound = 0;
    uint32_t m_protoSlot = 0;  // where __proto__ was last found
    uint32_t m_generation = 0;
    // Slots added under a name another live slot already has (exactly): the index holds only the
    // first, so a removal of it enters the next.
    uint32_t m_repeatedNames = 0;
    // Slots added while another live slot had the same lower-case name.
    uint32_t m_caseTwins = 0;

public:
    // The events the object's display object (shown; null: the object has none) takes handlers
    // for: the object's and its prototypes' bits, by the display object's kind and movie. A chain
    // cut short at the walk's limit tells the interpreter.
    uint32_t ComputeClipEventMask(const ClipEventShown* shown, ActionInterpreter* in) const;
    void UpdateClipEventMask(const ClipEventShown* shown, ActionInterpreter* in) {
        m_clipEventMask = ComputeClipEventMask(shown, in);
    }
};

// What a display object brings to its script object's clip-event mask.
struct ClipEventShown {
    // Character kinds the mask tells apart: clips and the roots of movies and of loaded movies
    // take every event, buttons keep the keys.
    static constexpr int32_t kClipKind = 6;
    static constexpr int32_t kMovieKind = 97;
    static constexpr int32_t kLoadedMovieKind = 98;
    static constexpr int32_t kButtonKind = 2;
    int32_t kind = 0;  // its character kind
    int32_t movieVersion = 0;
};

// Script function objects own their code.
class ScriptFunctionObject : public ScriptObject {
public:
    ~ScriptFunctionObject() override {
        if (Table() != nullptr) ReleaseCounted();
        delete m_code;
        m_code = nullptr;
    }
};

// An array index name: decimal digits without a leading zero, below 2^31.
bool ArrayIndexOf(const std::string& text, int32_t* index);
// A canonical index name: decimal digits without a leading zero, below 2^32 - 1.
bool CanonicalIndexOf(const std::string& text, uint32_t* index);
