#include "vm/jit/JitElementHelpers.h"

#include "vm/core/AbcScope.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/XmlOperatorHooks.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/exec/ExecErrorIds.h"
#include "vm/exec/RuntimeHelpers.h"

namespace {

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
bool isIndexName(Atom name) {
    return atomKind(name) == kIntegerType && atomToInt(name) >= 0 && atomToInt(name) <= 0xFFFFFFFFll;
}
// The object itself answers an index, and a dictionary an object key.
bool indexOnObject(Atom object, Atom name) { return isObject(object) && isIndexName(name); }
bool keyOnDictionary(MethodBinding* env, Atom object, Atom name) {
    return isObject(name) && env->core()->isDictionaryLike(object);
}
uint32_t indexOf(Atom name) { return static_cast<uint32_t>(atomToInt(name)); }

// The entry with its run-time name (on top of the operands) and namespace (below it) filled in;
// a QName that brings its namespace makes the namespace operand unused.
void resolve(MethodBinding* env, Multiname* out, const Multiname& entry, Atom name, Atom ns) {
    ZvmCore* core = env->core();
    *out = entry;
    if (entry.isRuntimeName()) {
        ZvmObject* qname = core->atomToQName(name);
        XmlOperatorHooks::ReadQName readQName = XmlOperatorHooks::readQName();
        if (qname != nullptr && readQName != nullptr) {
            readQName(qname, out);
            if (entry.isAttribute()) out->setFlags(out->flags() | kMultinameAttribute);
            return;
        }
        out->setName(core->intern(name));
        out->setFlags(out->flags() & ~kMultinameRuntimeName);
    }
    if (out->isRuntimeNamespace()) {
        out->setNamespace(env->internRuntimeNamespace(ns));
        out->setFlags(out->flags() & ~(kMultinameRuntimeNamespace | kMultinameHasNamespaceSet));
    }
}

// The receiver of a super access: null and undefined are errors, others are coerced to the base
// of the method's declaring type.
Atom superReceiver(MethodBinding* env, Atom receiver) {
    if (atomIsNull(receiver) || receiver == kUndefinedAtom) env->throwNullOrUndefined(receiver);
    Traits* declarer = env->method()->declaringTraits();
    Traits* base = declarer != nullptr ? declarer->base() : nullptr;
    return base == nullptr ? receiver : env->toplevel()->coerce(receiver, base);
}

}  // namespace

void jitFillRuntimeName(MethodBinding* env, Multiname* block, const Multiname* entry, Atom name, Atom ns,
                        int32_t deleting) {
    if (deleting != 0 && entry->isRuntimeName() && env->core()->atomToXMLList(name) != nullptr) {
        env->toplevel()->throwTypeErrorId(execerror::kDeleteXmlListName);
    }
    resolve(env, block, *entry, name, ns);
}

Atom jitGetByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name) {
    if (indexOnObject(object, name)) return objectOf(object)->getUintProperty(indexOf(name));
    if (keyOnDictionary(env, object, name)) return objectOf(object)->getAtomProperty(name);
    Multiname resolved;
    resolve(env, &resolved, *entry, name, kNullAtom);
    Toplevel* toplevel = env->toplevel();
    return toplevel->getProperty(object, &resolved, toplevel->toVTable(object));
}

void jitSetByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name, Atom value) {
    if (indexOnObject(object, name)) return objectOf(object)->setUintProperty(indexOf(name), value);
    if (keyOnDictionary(env, object, name)) return objectOf(object)->setAtomProperty(name, value);
    Multiname resolved;
    resolve(env, &resolved, *entry, name, kNullAtom);
    Toplevel* toplevel = env->toplevel();
    toplevel->setProperty(object, &resolved, value, toplevel->toVTable(object));
}

void jitInitByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name, Atom value) {
    Multiname resolved;
    resolve(env, &resolved, *entry, name, kNullAtom);
    env->initProperty(object, &resolved, value, env->toplevel()->toVTable(object));
}

int32_t jitDeleteByName(MethodBinding* env, Atom object, const Multiname* entry, Atom name) {
    if (indexOnObject(object, name)) return objectOf(object)->delUintProperty(indexOf(name)) ? 1 : 0;
    if (keyOnDictionary(env, object, name)) return objectOf(object)->deleteAtomProperty(name) ? 1 : 0;
    Multiname resolved;
    jitFillRuntimeName(env, &resolved, entry, name, kNullAtom, 1);
    return jitDeleteProperty(env, object, &resolved);
}

Atom jitGetByInt(MethodBinding* env, Atom object, const Multiname* entry, int32_t index) {
    return jitGetByName(env, object, entry, ZvmCore::intToAtom(index));
}
Atom jitGetByUint(MethodBinding* env, Atom object, const Multiname* entry, uint32_t index) {
    if (isObject(object)) return objectOf(object)->getUintProperty(index);
    return jitGetByName(env, object, entry, ZvmCore::uintToAtom(index));
}
Atom jitGetByNumber(MethodBinding* env, Atom object, const Multiname* entry, double index) {
    // Boxed as the interpreter holds it: integral values become integer atoms.
    return jitGetByName(env, object, entry, env->core()->doubleToAtom(index));
}
void jitSetByInt(MethodBinding* env, Atom object, const Multiname* entry, int32_t index, Atom value) {
    jitSetByName(env, object, entry, ZvmCore::intToAtom(index), value);
}
void jitSetByUint(MethodBinding* env, Atom object, const Multiname* entry, uint32_t index, Atom value) {
    if (isObject(object)) return objectOf(object)->setUintProperty(index, value);
    jitSetByName(env, object, entry, ZvmCore::uintToAtom(index), value);
}
void jitSetByNumber(MethodBinding* env, Atom object, const Multiname* entry, double index, Atom value) {
    jitSetByName(env, object, entry, env->core()->doubleToAtom(index), value);
}

void jitObjectVectorSetUint(ObjectVectorObject* vector, uint32_t index, Atom value) {
    vector->setUintProperty(index, value);
}
void jitObjectVectorSetInt(ObjectVectorObject* vector, int32_t index, Atom value) {
    vector->setIntProperty(index, value);
}
void jitObjectVectorSetNumber(ObjectVectorObject* vector, double index, Atom value) {
    // Boxed as the interpreter holds it: an index stores, any other Number is the name its text
    // gives, whose error the vector chooses.
    ZvmCore* core = vector->core();
    const Atom name = core->doubleToAtom(index);
    if (isIndexName(name)) return vector->setUintProperty(indexOf(name), value);
    vector->setAtomProperty(reinterpret_cast<Atom>(core->intern(name)) | kStringType, value);
}

int32_t jitDeleteProperty(MethodBinding* env, Atom object, const Multiname* name) {
    return env->deleteProperty(object, name) == kTrueAtom ? 1 : 0;
}
Atom jitGetDescendants(MethodBinding* env, Atom object, const Multiname* name) {
    return env->getDescendants(object, name);
}
Atom jitGetSuper(MethodBinding* env, Atom receiver, const Multiname* name) {
    return env->getSuper(superReceiver(env, receiver), name);
}
void jitSetSuper(MethodBinding* env, Atom receiver, const Multiname* name, Atom value) {
    env->setSuper(superReceiver(env, receiver), name, value);
}

DomainEnv* jitDomainEnv(MethodBinding* env) { return env->abcScope()->domainEnv(); }
void jitThrowDomainMemoryRange(MethodBinding* env) { throwDomainMemoryRange(env); }

// Every name helper may run script code (getters, setters, proxies) or allocate.
const HelperSignature JitElementCalls::fillRuntimeName = HelperSignature::impure(&jitFillRuntimeName);
const HelperSignature JitElementCalls::getByName = HelperSignature::impure(&jitGetByName);
const HelperSignature JitElementCalls::setByName = HelperSignature::impure(&jitSetByName);
const HelperSignature JitElementCalls::initByName = HelperSignature::impure(&jitInitByName);
const HelperSignature JitElementCalls::deleteByName = HelperSignature::impure(&jitDeleteByName);
const HelperSignature JitElementCalls::getByInt = HelperSignature::impure(&jitGetByInt);
const HelperSignature JitElementCalls::getByUint = HelperSignature::impure(&jitGetByUint);
const HelperSignature JitElementCalls::getByNumber = HelperSignature::impure(&jitGetByNumber);
const HelperSignature JitElementCalls::setByInt = HelperSignature::impure(&jitSetByInt);
const HelperSignature JitElementCalls::setByUint = HelperSignature::impure(&jitSetByUint);
const HelperSignature JitElementCalls::setByNumber = HelperSignature::impure(&jitSetByNumber);
// The element's coercion may run script code (a class's conversion), and the range error unwinds.
const HelperSignature JitElementCalls::objectVectorSetUint = HelperSignature::impure(&jitObjectVectorSetUint);
const HelperSignature JitElementCalls::objectVectorSetInt = HelperSignature::impure(&jitObjectVectorSetInt);
const HelperSignature JitElementCalls::objectVectorSetNumber = HelperSignature::impure(&jitObjectVectorSetNumber);
const HelperSignature JitElementCalls::deleteProperty = HelperSignature::impure(&jitDeleteProperty);
const HelperSignature JitElementCalls::getDescendants = HelperSignature::impure(&jitGetDescendants);
const HelperSignature JitElementCalls::getSuper = HelperSignature::impure(&jitGetSuper);
const HelperSignature JitElementCalls::setSuper = HelperSignature::impure(&jitSetSuper);
// A binding's domain environment is fixed once the binding exists.
const HelperSignature JitElementCalls::domainEnv = HelperSignature::pure(&jitDomainEnv);
const HelperSignature JitElementCalls::throwDomainMemoryRange = HelperSignature::impure(&jitThrowDomainMemoryRange);
