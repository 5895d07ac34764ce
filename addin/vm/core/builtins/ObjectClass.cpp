#include "vm/core/builtins/ObjectClass.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/FunctionObject.h"

ObjectClass::ObjectClass(VTable* cvtable) : ClassClosure(cvtable, &ObjectClass::createInstanceProc) {
    toplevel()->setObjectClass(this);
    // Object's prototype ends every prototype chain.
    createPrototypeObject();
}

ClassClosure* ObjectClass::create(VTable* cvtable) { return ClassClosure::createNative<ObjectClass>(cvtable); }

ZvmObject* ObjectClass::createInstance(int32_t capacity) {
    VTable* iv = ivtable();
    void* memory = allocateFor(core()->gc(), sizeof(ZvmObject), iv->traits());
    return ::new (memory) ZvmObject(iv, prototypePtr(), capacity);
}

ZvmObject* ObjectClass::createInstanceProc(ClassClosure* cls) {
    VTable* iv = cls->ivtable();
    void* memory = allocateFor(cls->core()->gc(), sizeof(ZvmObject), iv->traits());
    return ::new (memory) ZvmObject(iv, cls->prototypePtr());
}

Atom ObjectClass::construct(int32_t argc, Atom* argv) {
    if (argc >= 1 && !atomIsNull(argv[1]) && argv[1] != kUndefinedAtom) return argv[1];
    return createInstance()->toAtom();
}

Atom ObjectClass::call(int32_t argc, Atom* argv) { return construct(argc, argv); }

void ObjectClass::linkBootstrapPrototypes() {
    Toplevel* top = toplevel();
    ClassClosure* classClass = top->classClass();
    if (classClass != nullptr && classClass->prototypePtr() != nullptr) setDelegate(classClass->prototypePtr());
    top->setObjectPrototype(prototypePtr());
}

namespace {
constexpr int32_t kWriteSealed = 1056;

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }

String* nameOf(ZvmCore* c, Atom name) {
    // A null name is the text "null".
    return c->internString(c->string(atomIsNull(name) ? c->newConstantString("null")->toAtom() : name));
}

bool hasBinding(Toplevel* top, Traits* traits, String* name) {
    if (traits == nullptr) return false;
    Multiname mn = top->publicName(name);
    return TraitsBindings::bindingKind(top->getBinding(traits, &mn)) != Traits::kBindNone;
}
}  // namespace

bool ObjectClass::_hasOwnProperty(Toplevel* top, Atom value, Atom name) {
    if (atomIsNull(value) || value == kUndefinedAtom) return false;
    String* key = nameOf(top->core(), name);
    if (!isObject(value)) return hasBinding(top, top->toTraits(value), key);
    auto* o = static_cast<ZvmObject*>(atomPtr(value));
    return hasBinding(top, o->traits(), key) || o->hasAtomProperty(key->toAtom());
}

bool ObjectClass::_propertyIsEnumerable(Toplevel* top, Atom value, Atom name) {
    if (atomKind(value) == kNamespaceType && !atomIsNull(value)) {
        String* key = nameOf(top->core(), name);
        return key->equalsLatin1("uri") || key->equalsLatin1("prefix");
    }
    if (!isObject(value)) return false;
    return static_cast<ZvmObject*>(atomPtr(value))->getAtomPropertyIsEnumerable(nameOf(top->core(), name)->toAtom());
}

void ObjectClass::_setPropertyIsEnumerable(Toplevel* top, Atom value, Atom name, bool enumerable) {
    String* key = nameOf(top->core(), name);
    if (!isObject(value)) top->throwReferenceErrorForName(kWriteSealed, key, top->toTraits(value));
    static_cast<ZvmObject*>(atomPtr(value))->setAtomPropertyIsEnumerable(key->toAtom(), enumerable);
}

bool ObjectClass::_isPrototypeOf(Toplevel* top, Atom o, Atom v) {
    if (atomIsNull(v) || v == kUndefinedAtom) return false;
    ZvmObject* p = isObject(v) ? static_cast<ZvmObject*>(atomPtr(v))->getDelegate() : top->toPrototype(v);
    for (; p != nullptr; p = p->getDelegate()) {
        if (p->toAtom() == o) return true;
    }
    return false;
}

String* ObjectClass::_toString(Toplevel* top, Atom value) {
    ZvmCore* c = top->core();
    auto described = [&](String* what) {
        return c->concatStrings(c->concatStrings(c->newConstantString("[object "), what), c->newConstantString("]"));
    };
    if (isObject(value)) {
        auto* o = static_cast<ZvmObject*>(atomPtr(value));
        // A function names its method's number in its file.
        if (auto* f = dynamic_cast<FunctionObject*>(o)) {
            int32_t n = f->binding() != nullptr ? f->binding()->method()->methodIndex() : -1;
            return described(c->concatStrings(c->newConstantString("Function-"), c->newIntString(n)));
        }
        // A class describes itself by its instances' name: "[class Array]".
        if (ClassClosure* cls = o->asClassClosure()) return cls->toString();
        Traits* t = o->traits();
        return described(t != nullptr ? t->name() : c->newConstantString("Object"));
    }
    return described(top->toTraits(value)->name());
}
