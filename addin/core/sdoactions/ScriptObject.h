#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObjectHandle.h"

class ActionInterpreter;
class SecurityContext;
struct ClipEventShown;
struct NativeCallInfo;

// Attribute flags of a variable.
constexpr uint16_t kVarDontEnum = 0x0001;
constexpr uint16_t kVarDontDelete = 0x0002;
constexpr uint16_t kVarReadOnly = 0x0004;

struct ScriptVariable {
    const ScriptString* name = nullptr;  // interned
    ScriptAtom value;
    uint16_t flags = 0;
    ScriptObject* getter = nullptr;  // accessor property (addProperty)
    ScriptObject* setter = nullptr;
    // A clip's variable read by the player while text fields are bound: its full path
    // ("_level0/clip:name"), under which a bound field knows it. Interned.
    const ScriptString* fullPath = nullptr;
};

// The watch of a name, and the guard of its watch and setter calls against re-entry. A watch may
// exist before its variable does and outlives the variable's removal; a record without callback
// only guards the setter of an accessor property.
struct ScriptWatch {
    const ScriptString* name = nullptr;
    ScriptObject* callback = nullptr;  // called before each assignment; its result is stored
    ScriptAtom userData;               // the callback's fourth argument
    uint8_t depth = 0;                 // running calls, content of version 7 and later
    bool busy = false;                 // a call runs, content below version 7
};

// A native method: writes call->result.
using NativeProc = void (*)(ActionInterpreter* interp, NativeCallInfo* call);

// The code of a script function: a private copy of the body, its header and what it closes over.
struct ScriptFunctionCode {
    std::vector<uint8_t> body;
    std::vector<std::pair<uint8_t, const ScriptString*>> params;  // register (0: a variable), name
    std::vector<ScriptAtom> pool;                                 // the defining context's constants
    std::vector<ScriptObject*> scope;                             // the closure, outermost first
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

class ScriptObject {
public:
    explicit ScriptObject(uint8_t type = kObjectPlain) : m_type(type) {}
    virtual ~ScriptObject() {
        delete m_nativeData;
        delete m_clip;
    }
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    ScriptNativeData* m_nativeData = nullptr;
    uint8_t m_type;
    // An object only script has seen (a call's activation, arguments and super, a catch scope,
    // an object or array literal) until it is given to a native or handed outside the engine:
    // freed by a collection once nothing reaches it. Every other object lives until the heap
    // ends, as code outside the engine may keep its address.
    bool m_scriptOnly = false;
    bool m_marked = false;  // during a collection
    // The player's current security context when the object was made (null: none was current).
    // The collector frees the object's native record there, whichever code's run collects.
    SecurityContext* m_context = nullptr;
    ScriptObject* m_proto = nullptr;
    std::vector<ScriptVariable> m_vars;
    std::vector<ScriptAtom> m_interfaces;
    // Functions: script code or a native procedure with its method id.
    ScriptFunctionCode* m_code = nullptr;
    NativeProc m_native = nullptr;
    int32_t m_nativeId = 0;
    bool m_isFunction = false;
    // The script object of a movie clip: the handle that names its clip.
    ScriptObjectHandle* m_clip = nullptr;
    // String, Number and Boolean objects: their value; arrays: their elements.
    ScriptAtom m_value;
    std::vector<ScriptAtom> m_elements;
    // Shared so that a running call keeps its record while the callback unwatches the name.
    std::vector<std::shared_ptr<ScriptWatch>> m_watches;

    // Own variables only; caseSensitive compares addresses of names, else their fold. The first
    // variable in order that matches is the one found.
    ScriptVariable* FindOwn(const ScriptString* name, bool caseSensitive);
    ScriptVariable* Add(const ScriptString* name, ScriptAtom value, uint16_t flags);
    // Removing a variable drops its accessors and the record that only guarded them.
    bool Remove(const ScriptString* name, bool caseSensitive);
    // Whether lookups go through the name index: built for an object of more than kIndexedFrom
    // variables once lookups have scanned it a few times.
    bool Indexed() const { return m_indexValid; }
    static constexpr size_t kIndexedFrom = 8;
    std::shared_ptr<ScriptWatch> FindWatch(const ScriptString* name, bool caseSensitive) const;
    // The name's record, made when there is none.
    std::shared_ptr<ScriptWatch> TakeWatch(const ScriptString* name, bool caseSensitive);
    void DropWatch(const ScriptString* name, bool caseSensitive);
    bool IsArray() const { return m_type == kObjectArray; }

private:
    ScriptVariable* FindOwnInOrder(const ScriptString* name, bool caseSensitive);
    void BuildIndex();
    void IndexLast();

    // The first variable of each lower-case name by its slot; valid only while m_indexValid.
    // A removal drops it (slots move); it is built again once lookups have scanned the variables
    // often enough to pay for it, so a loop of removals stays a loop of scans.
    std::unordered_map<const ScriptString*, uint32_t> m_index;
    bool m_indexValid = false;
    uint32_t m_scansUnindexed = 0;
    // Variables whose lower-case name an earlier one already has (names differing by case only).
    uint32_t m_caseTwins = 0;

public:
    // One bit per clip-event handler variable ("on..." name) of the object's own, by event index.
    uint32_t m_clipEventMask = 0;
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
    int32_t kind = 0;  // its character kind (6 a clip, 97 a movie's root, 2 a button, ...)
    int32_t movieVersion = 0;
};

// Script function objects own their code.
class ScriptFunctionObject : public ScriptObject {
public:
    ~ScriptFunctionObject() override { delete m_code; }
};

// An array index name: decimal digits without a leading zero, below 2^31.
bool ArrayIndexOf(const std::string& text, int32_t* index);
