#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObjectHandle.h"
#include "core/sdoactions/ScriptSharedCounter.h"
#include "core/sdoactions/ScriptWatchTable.h"

class ScriptNativeData;
class SecurityContext;

// Runs when an object with native data goes, before the data is freed.
using ScriptNativeDestructor = void (*)(ScriptObject* object, ScriptNativeData* data);

// What a minority of objects carry beside their variables. Every object starts on the one shared
// empty record, which is never written; the first write that changes a field gives the object a
// record of its own (ScriptObject::Extra), so objects without any of this stay small.
struct ScriptObjectExtra {
    static constexpr int32_t kNoSerialNumber = -1;

    // The native record (streams, sounds, ...), which the object owns, or a record of the heap
    // (XML nodes), which it holds by a counted reference.
    ScriptNativeData* nativeData = nullptr;
    // A class prototype's interfaces (implements).
    std::vector<ScriptAtom> interfaces;
    // Made on the first watch or accessor property.
    std::unique_ptr<ScriptWatchTable> watches;
    // String, Number, Boolean and Date objects: their value.
    ScriptAtom primitive;
    // Objects of the shared-counter type only.
    std::unique_ptr<ScriptSharedCounter> sharedCounter;
    // A plain handle of the object beside its clip's (ScriptObject::m_clip), made on first use.
    std::unique_ptr<ScriptObjectHandle> secondHandle;
    // The object's index in the reference tables of the data serializer and of shared objects.
    int32_t serialNumber = kNoSerialNumber;
    // The name the object was registered under as a class (a copy the record owns), or null.
    std::unique_ptr<char[]> className;
    // The native object a native function is bound to.
    void* boundObject = nullptr;
    ScriptNativeDestructor nativeDestructor = nullptr;
    // The shared objects that reference this object: theirs to fill.
    void* sharedObjectLinks = nullptr;
    // A second context the player records where the object is made.
    SecurityContext* creatorContext = nullptr;

    // Constant-initialized: every object's construction reads it, with no guard to check.
    static ScriptObjectExtra* Empty() { return &s_empty; }
    static ScriptObjectExtra s_empty;
};
