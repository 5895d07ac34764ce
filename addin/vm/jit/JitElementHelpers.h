#pragma once
// Run-time helpers of translated property access whose name has run-time parts, of element
// access by a numeric index, and of domain memory. The name helpers take the pool's entry and
// the run-time operands and do what the interpreter does with them, fast paths included.
#include "vm/core/Atom.h"
#include "vm/lir/HelperSignature.h"

#include <cstdint>

class DomainEnv;
class MethodBinding;
class Multiname;
class ObjectVectorObject;

// Copies the pool's entry into block and fills its run-time parts: the name (a QName gives its
// name and namespace, keeping the site's attribute bit; any other value is interned) and the
// namespace (TypeError 1080 unless it is one). deleting: an XMLList name is TypeError 1119.
void jitFillRuntimeName(MethodBinding* env, Multiname* block, const Multiname* entry, Atom name, Atom ns,
                        int32_t deleting);

// o[name] with a run-time name and no run-time namespace: an index (an integer atom from 0 to
// 2^32 - 1) on an object and an object key on a dictionary go straight to the object; anything
// else is resolved into a name and read, written or deleted through the generic operations.
Atom jitGetByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name);
void jitSetByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name, Atom value);
// initproperty takes no fast path.
void jitInitByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name, Atom value);
int32_t jitDeleteByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name);

// The same by a numeric index: int, uint and Number, so that the index needs no boxing.
Atom jitGetByInt(MethodBinding* env, Atom object, const Multiname* entry, int32_t index);
Atom jitGetByUint(MethodBinding* env, Atom object, const Multiname* entry, uint32_t index);
Atom jitGetByNumber(MethodBinding* env, Atom object, const Multiname* entry, double index);
void jitSetByInt(MethodBinding* env, Atom object, const Multiname* entry, int32_t index, Atom value);
void jitSetByUint(MethodBinding* env, Atom object, const Multiname* entry, uint32_t index, Atom value);
void jitSetByNumber(MethodBinding* env, Atom object, const Multiname* entry, double index, Atom value);

// A store into a vector of objects the verifier proved one: the list's check, the index rule (a
// growable vector appends at its length, a fixed one stores only below it; a Number index must
// be integral and not negative, else the vector's range error), then the element with its count
// and write barrier.
void jitObjectVectorSetUint(ObjectVectorObject* vector, uint32_t index, Atom value);
void jitObjectVectorSetInt(ObjectVectorObject* vector, int32_t index, Atom value);
void jitObjectVectorSetNumber(ObjectVectorObject* vector, double index, Atom value);

// deleteproperty, getdescendants, getsuper and setsuper by a resolved name (the pool's entry, or a
// filled block).
int32_t jitDeleteProperty(MethodBinding* env, Atom object, const Multiname* name);
Atom jitGetDescendants(MethodBinding* env, Atom object, const Multiname* name);
Atom jitGetSuper(MethodBinding* env, Atom receiver, const Multiname* name);
void jitSetSuper(MethodBinding* env, Atom receiver, const Multiname* name, Atom value);

// Domain memory: the binding's domain environment (null: no memory, every access is out of
// range), and RangeError 1506.
DomainEnv* jitDomainEnv(MethodBinding* env);
[[noreturn]] void jitThrowDomainMemoryRange(MethodBinding* env);

struct JitElementCalls {
    static const HelperSignature fillRuntimeName;
    static const HelperSignature getByName;
    static const HelperSignature setByName;
    static const HelperSignature initByName;
    static const HelperSignature deleteByName;
    static const HelperSignature getByInt;
    static const HelperSignature getByUint;
    static const HelperSignature getByNumber;
    static const HelperSignature setByInt;
    static const HelperSignature setByUint;
    static const HelperSignature setByNumber;
    static const HelperSignature objectVectorSetUint;
    static const HelperSignature objectVectorSetInt;
    static const HelperSignature objectVectorSetNumber;
    static const HelperSignature deleteProperty;
    static const HelperSignature getDescendants;
    static const HelperSignature getSuper;
    static const HelperSignature setSuper;
    static const HelperSignature domainEnv;
    static const HelperSignature throwDomainMemoryRange;
};
