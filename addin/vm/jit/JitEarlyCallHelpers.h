#pragma once
// Run-time helpers of the typed interface calls and of the early construction of a known class:
// they find the binding that compiled code then enters directly over an argument block typed by
// the callee's signature.
#include "vm/core/Atom.h"
#include "vm/lir/HelperSignature.h"

#include <cstdint>

class MethodBinding;
class MethodInfo;
class ZvmObject;

// The receiver's binding of the interface method with identifier id (the slot resolved as a
// call through it resolves it); TypeError 1006 when the receiver implements none.
MethodBinding* jitInterfaceBinding(Atom receiver, int64_t id);

// A new instance of the class the constructor atom holds, made as the class's construct makes
// it, when that construct is the plain one (create, then init) and its init is the method the
// code was typed for; null otherwise, and the caller constructs through the engine.
ZvmObject* jitCreateInstance(Atom constructor, const MethodInfo* init);
// The init binding of a new instance's class.
MethodBinding* jitInitBinding(ZvmObject* instance);

struct JitEarlyCalls {
    static const HelperSignature interfaceBinding;
    static const HelperSignature createInstance;
    static const HelperSignature initBinding;
    // A compiled method's native entry called directly: its result as a word, the low 32 bits of
    // one, or a double.
    static const HelperSignature enterWord;
    static const HelperSignature enterI32;
    static const HelperSignature enterDouble;
};
