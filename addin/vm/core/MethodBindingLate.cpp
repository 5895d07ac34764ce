// The late-bound property helpers of compiled code: a name known only at run time (the key)
// completes the instruction's multiname, and index keys go to the receiver's index operations.

#include <cmath>

#include "vm/core/BuiltinType.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/xml/QNameObject.h"

namespace {

constexpr int32_t kWriteSealed = 1056;
constexpr int32_t kXmlListName = 1119;
constexpr double kUintLimit = 4294967296.0;

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }

// An int key whose payload fits 32 bits.
bool intKey(Atom key, int32_t* value) {
    if (atomKind(key) != kIntegerType) return false;
    int64_t v = atomToInt(key);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// A double key that names an index from 0 to 2^32 - 1.
bool uintDoubleKey(Atom key, uint32_t* index) {
    if (atomKind(key) != kDoubleType) return false;
    double d = ZvmCore::atomToDouble(key);
    if (!(d >= 0 && d < kUintLimit) || std::trunc(d) != d) return false;
    *index = static_cast<uint32_t>(d);
    return true;
}

// The index a key stands for on an object receiver, when it is one.
bool indexKey(Atom key, uint32_t* index) {
    int32_t i = 0;
    if (intKey(key, &i)) {
        if (i < 0) return false;
        *index = static_cast<uint32_t>(i);
        return true;
    }
    return uintDoubleKey(key, index);
}

bool numberKey(Atom key) {
    int32_t i = 0;
    return intKey(key, &i) || atomKind(key) == kDoubleType;
}

}  // namespace

void MethodBinding::resolveRuntimeName(Multiname* name, Atom key) {
    ZvmCore* c = core();
    // A QName brings its name, namespace and flags, and the attribute bit of the site stays.
    if (auto* qname = static_cast<QNameObject*>(c->atomToQName(key))) {
        bool attribute = name->isAttribute();
        *name = qname->name();
        if (attribute) name->setFlags(name->flags() | kMultinameAttribute);
        return;
    }
    // XMLList names are no names.
    if (c->isBuiltinType(key, kBuiltinXMLList)) toplevel()->throwTypeErrorId(kXmlListName);
    name->setName(c->internString(c->string(key)));
    name->setFlags(name->flags() & ~kMultinameRuntimeName);
}

Atom MethodBinding::getPropertyLate(Atom obj, Multiname* name, Atom key, VTable* vtable) {
    uint32_t index = 0;
    if (isObject(obj) && numberKey(key)) {
        if (indexKey(key, &index)) return objectOf(obj)->getUintProperty(index);
        resolveRuntimeName(name, key);
        return objectOf(obj)->getAtomProperty(name->name()->toAtom());
    }
    if (isObject(key) && isObject(obj) && !name->isRuntimeNamespace() && core()->isDictionaryLike(obj)) {
        return objectOf(obj)->getAtomProperty(key);
    }
    resolveRuntimeName(name, key);
    return toplevel()->getProperty(obj, name, vtable);
}

void MethodBinding::setPropertyLate(Atom obj, Multiname* name, Atom key, Atom value, VTable* vtable) {
    uint32_t index = 0;
    if (numberKey(key)) {
        if (!isObject(obj)) {
            resolveRuntimeName(name, key);
            toplevel()->throwReferenceError(kWriteSealed, name, atomIsNull(obj) ? nullptr : toplevel()->toTraits(obj));
        }
        if (indexKey(key, &index)) {
            objectOf(obj)->setUintProperty(index, value);
        } else {
            resolveRuntimeName(name, key);
            objectOf(obj)->setAtomProperty(name->name()->toAtom(), value);
        }
        return;
    }
    if (isObject(key) && isObject(obj) && core()->isDictionaryLike(obj)) {
        objectOf(obj)->setAtomProperty(key, value);
        return;
    }
    resolveRuntimeName(name, key);
    toplevel()->setProperty(obj, name, value, vtable);
}

void MethodBinding::initPropertyLate(Atom obj, Multiname* name, Atom key, Atom value, VTable* vtable) {
    if (numberKey(key)) {
        setPropertyLate(obj, name, key, value, vtable);
        return;
    }
    resolveRuntimeName(name, key);
    initProperty(obj, name, value, vtable);
}

Atom MethodBinding::deletePropertyLate(Atom obj, Multiname* name, Atom key) {
    if (!numberKey(key) && isObject(key) && !core()->isBuiltinType(key, kBuiltinXMLList) && isObject(obj) &&
        core()->isDictionaryLike(obj)) {
        return objectOf(obj)->deleteAtomProperty(key) ? kTrueAtom : kFalseAtom;
    }
    resolveRuntimeName(name, key);
    return deleteProperty(obj, name);
}

bool MethodBinding::hasUintPropertyLate(Atom obj, uint32_t index) {
    ZvmObject* o = isObject(obj) ? objectOf(obj) : toplevel()->toPrototype(obj);
    return o != nullptr && o->hasUintProperty(index);
}

bool MethodBinding::hasIntPropertyLate(Atom obj, int32_t index) {
    if (index >= 0) return hasUintPropertyLate(obj, static_cast<uint32_t>(index));
    ZvmObject* o = isObject(obj) ? objectOf(obj) : toplevel()->toPrototype(obj);
    return o != nullptr && o->hasAtomProperty(core()->internString(core()->newIntString(index))->toAtom());
}

Atom MethodBinding::getUintPropertyLate(Atom obj, uint32_t index, VTable* vtable) {
    if (isObject(obj)) return objectOf(obj)->getUintProperty(index);
    Multiname name = toplevel()->publicName(core()->internString(core()->newUintString(index)));
    return toplevel()->getProperty(obj, &name, vtable);
}

void MethodBinding::setUintPropertyLate(Atom obj, uint32_t index, Atom value) {
    if (!isObject(obj)) {
        Multiname name = toplevel()->publicName(core()->internString(core()->newUintString(index)));
        toplevel()->throwReferenceError(kWriteSealed, &name, atomIsNull(obj) ? nullptr : toplevel()->toTraits(obj));
    }
    objectOf(obj)->setUintProperty(index, value);
}
