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
class ScriptNativeRecord;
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
    kObjectTextField = 2,  // a named text field's TextField object
    kObjectNumber = 4,
    kObjectBoolean = 5,
    kObjectStringObject = 6,
    kObjectArray = 7,
    kObjectXML = 10,
    kObjectSharedCounter = 9,  // carries a counter other threads read
    kObjectXMLNode = 11,
    kObjectLoadVars = 25,
    kObjectBridged = 39,  // stands for an object of the script VM: its peer
};

// The native record of an object (streams, sounds, bitmaps, ...); the object owns it. When the
// collector frees the object, the record's destructor runs inside the security context the object
// was made in (ScriptObject::m_context). Records the heap owns instead (ScriptNativeRecord) are
// bound with ScriptObject::SetNativeObject.
class ScriptNativeData {
public:
    virtual ~ScriptNativeData() = default;
    // A record that keeps values of its own (outside any object's variables) marks them here, or
    // a collection frees its strings and numbers.
    virtual void MarkValues(ScriptHeap& /*heap*/) const {}
    // The heap's own record behind this one, else null (a record the object owns).
    virtual ScriptNativeRecord* AsRecord() { return nullptr; }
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
    // The prototype's native properties are installed (AddNativeProperties).
    bool m_nativePropertiesInstalled = false;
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
    // A record the object owns (it goes with the object; the caller frees the one it replaces,
    // and lets a record of the heap go with SetNativeObject(nullptr) first). A record of the heap
    // is refused, and so is any record while a bridged object's peer is set: both are reported as
    // assertions and change nothing.
    void SetNativeData(ScriptNativeData* data);
    // A record of the heap, held by a counted reference: the one it replaces is let go (a record
    // the object owned is the caller's to free). A record no heap adopted, and any record while a
    // bridged object's peer is set, are reported as assertions and change nothing.
    void SetNativeObject(ScriptNativeRecord* record);
    // The heap's record the object holds, else null.
    ScriptNativeRecord* NativeRecord() const {
        return m_extra->nativeData != nullptr ? m_extra->nativeData->AsRecord() : nullptr;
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
    // The count of interfaces, and the one at an index (null: past the list, or no object).
    uint32_t GetInterfaceCount() const { return static_cast<uint32_t>(m_extra->interfaces.size()); }
    ScriptObject* GetInterface(uint32_t index) const {
        return index < GetInterfaceCount() && m_extra->interfaces[index].IsObject()
                   ? m_extra->interfaces[index].GetObject()
                   : nullptr;
    }
    // Objects of kObjectSharedCounter only (others read 0 and set nothing).
    uint32_t GetSharedCounter() const { return m_extra->sharedCounter != nullptr ? m_extra->sharedCounter->Get() : 0; }
    void SetSharedCounter(uint32_t value);
    // The clip's handle (the object owns it).
    void SetHandle(ScriptObjectHandle* handle) {
        if (handle == m_clip) return;
        delete m_clip;
        m_clip = handle;
    }
    // A second handle the object owns; GetSecondHandle makes one naming the object's clip (when
    // it has one) on first use.
    void SetSecondHandle(ScriptObjectHandle* handle);
    ScriptObjectHandle* GetSecondHandle();
    int32_t SerialNumber() const { return m_extra->serialNumber; }
    void SetSerialNumber(int32_t serial) {
        if (serial != m_extra->serialNumber) Extra().serialNumber = serial;
    }
    // Null clears it.
    const char* ClassName() const { return m_extra->className.get(); }
    void SetClassName(const char* name);
    void* BoundObject() const { return m_extra->boundObject; }
    void SetBoundObject(void* object) {
        if (object != m_extra->boundObject) Extra().boundObject = object;
    }
    // Called with the object and its native data when the object goes.
    void SetNativeDestructor(ScriptNativeDestructor destructor) {
        if (destructor != m_extra->nativeDestructor) Extra().nativeDestructor = destructor;
    }
    ScriptNativeDestructor NativeDestructor() const { return m_extra->nativeDestructor; }
    SecurityContext* CreatorContext() const { return m_extra->creatorContext; }
    void SetCreatorContext(SecurityContext* context) {
        if (context != m_extra->creatorContext) Extra().creatorContext = context;
    }
    // Where the shared-object code keeps the list of shared objects referencing this one.
    void** GetSharedObjectLinksSlot() { return &Extra().sharedObjectLinks; }
    bool HasSharedObjectLinks() const { return m_extra->sharedObjectLinks != nullptr; }
    // What the object is tied to: a script function's defining target, the first clip its scope
    // chain holds; null for others.
    ScriptObject* GetTargetObject() const {
        return m_code != nullptr ? ScriptScopeEntry::FindMovieClip(m_code->scope.get()) : nullptr;
    }
    // Makes the object stand for a script VM object: its type and the record holding the peer.
    void SetRuz2Peer(ScriptNativeData* peer) {
        SetNativeData(peer);
        m_type = kObjectBridged;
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
    // A new undefined variable, marked watched when a watch of the name waits for it.
    ScriptVariable* CreateSlot(const ScriptString* name, uint16_t flags, bool caseSensitive);
    // The own variable of the name takes the value (created with the flags when missing); a
    // read-only one is left unless the flags carry kVarOverwriteReadOnly: null then.
    ScriptVariable* SetVariable(const ScriptString* name, ScriptAtom value, uint16_t flags, bool caseSensitive = true);
    // Own lookups by the running content's case rule (case-sensitive from version 7); the C-text
    // form interns the name first.
    ScriptVariable* FindVariableAtom(ActionInterpreter* in, const ScriptString* name);
    ScriptVariable* FindVariable(ActionInterpreter* in, const char* name);
    // Ignoring case whatever the content: the first of the name's twins in order.
    ScriptVariable* FindVariableIgnoreCase(ActionInterpreter* in, const char* name);
    // The catch-all of names the object lacks (`__resolve`), its own or a prototype's, as script
    // reads a missing member through it.
    ScriptVariable* FindResolve(ActionInterpreter* in);
    // Script's assignment of the value (watches, setters and bound fields hear it); true when a
    // variable of this object was written.
    bool SetNumberVariable(ActionInterpreter* in, const char* name, double value);
    bool SetBoolVariable(ActionInterpreter* in, const char* name, bool value);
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
    // Hangs the table off the object's record (it had none: a watch table is made once).
    void SetWatchTable(std::unique_ptr<ScriptWatchTable> table);

    // Watches and accessor properties. The running content's version decides how a watch or
    // setter may call itself again, and its case rule finds names.
    // Runs the record's watch callback (null record or callback: nothing) with this object as
    // `this`, on an assignment of *value to the slot, which may be a prototype's; its answer
    // replaces *value. The old value is the slot's; with oldFromPrototypes an undefined one is
    // the value the prototypes hold under the name. False when no call ran.
    bool CallWatch(ActionInterpreter* in, const std::shared_ptr<ScriptWatch>& record, const ScriptVariable* slot,
                   ScriptAtom* value, bool oldFromPrototypes);
    // Runs the watch of this object's slot, if any; the callback may move or remove variables,
    // so the result is the slot found again (null: gone).
    ScriptVariable* CallWatchForSlot(ActionInterpreter* in, ScriptVariable* slot, ScriptAtom* value,
                                     bool oldFromPrototypes);
    // Drops the name's getter and setter, and its record once no watch is left in it.
    void RemoveAccessors(const ScriptString* name, bool caseSensitive);
    // Defines an accessor property (a getter, a setter or null) on an own variable, made when
    // missing; the flags are added to the variable's. False for an empty name or a getter or
    // setter that is no function.
    bool AddGetterSetter(ActionInterpreter* in, const ScriptString* name, ScriptAtom getter, ScriptAtom setter,
                         uint16_t flags);
    // An accessor property whose getter and setter are the native procedure under two method ids.
    bool AddNativePropertyAtom(ActionInterpreter* in, const ScriptString* name, NativeProc proc, int32_t getterId,
                               int32_t setterId, uint16_t flags);
    bool AddProperty(ActionInterpreter* in, const char* name, NativeProc proc, int32_t getterId, int32_t setterId,
                     uint16_t flags);
    // A class's native properties on the object's prototype, once per prototype: names is a list of
    // texts each ended by a zero byte, ended by an empty one; the k-th gets the method ids
    // firstId + 2k (getter) and + 1 (setter). They belong to the prototype's content. False when
    // nothing was installed.
    bool AddNativeProperties(ActionInterpreter* in, const char* names, NativeProc proc, int32_t firstId);
    // `constructor` as an accessor property with the given accessors, on an object that has no
    // `constructor` yet.
    bool AddConstructorProperty(ActionInterpreter* in, ScriptAtom getter, ScriptAtom setter);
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
    // Walks over more indices stop the script instead (a length may be set to 2^32 - 1 without
    // any element: walking it would take minutes and make billions of variables; at this bound a
    // walk that makes a variable per index stays near half a gigabyte).
    static constexpr uint32_t kMaxElementWalk = 1u << 22;

private:
    bool AssignVariable(ActionInterpreter* in, const char* name, ScriptAtom value);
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
    // Function kinds: the defining action's.
    static constexpr uint8_t kDefineFunction = 0;   // 0x9B
    static constexpr uint8_t kDefineFunction2 = 1;  // 0x8E: registers and flags
    ~ScriptFunctionObject() override {
        if (Table() != nullptr) ReleaseCounted();
        delete m_code;
        m_code = nullptr;
    }
    // Reads the definition from the bytes after the function's name (parameter count, for kind 1
    // the register count and flags, the parameters, the body size) and copies the body, which
    // follows the defining action, from at most bodyAvailable bytes; then attaches the code.
    // False, and no code, when the definition does not fit: *bodySize is what the action skips.
    bool SetCode(ScriptHeap& heap, const uint8_t* header, int32_t headerLength, const uint8_t* body,
                 int32_t bodyAvailable, uint8_t kind, const std::vector<ScriptAtom>& pool,
                 const ScriptScopeEntry::Ref& scope, int32_t* bodySize);
    // The function's code with the constant pool and scope chain in effect where it was defined.
    void AttachCode(ScriptFunctionCode* code, const std::vector<ScriptAtom>& pool, const ScriptScopeEntry::Ref& scope);
    // Whether the body needs an activation object: only a kind-1 body that preloads or suppresses
    // this, arguments and super, and defines no function or local of its own, runs without one.
    bool ScanBody() const;
    bool NeedsActivation() const { return m_needsActivation; }

private:
    bool m_needsActivation = true;
};

// An array index name: decimal digits without a leading zero, below 2^31.
bool ArrayIndexOf(const std::string& text, int32_t* index);
// A canonical index name: decimal digits without a leading zero, below 2^32 - 1.
bool CanonicalIndexOf(const std::string& text, uint32_t* index);
