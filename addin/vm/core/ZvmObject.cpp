#include "vm/core/ZvmObject.h"

#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kNotAConstructor = 1007;
constexpr int32_t kNoDefaultValue = 1050;

ZvmCore* coreOf() { return ZvmCore::getActiveCore(); }

}  // namespace

ZvmObject::ZvmObject(VTable* vtable, ZvmObject* prototype) {
    m_vtable = vtable;
    m_prototype = prototype;
}

ZvmObject::~ZvmObject() { m_vtable = nullptr; }

Atom ZvmObject::defaultValue() { coreOf()->throwErrorV(nullptr, kNoDefaultValue); }

String* ZvmObject::toString() { return coreOf()->newStringLatin1("[object Object]"); }

Atom ZvmObject::call(int32_t, Atom*) { coreOf()->throwErrorV(nullptr, kNotAFunction); }

Atom ZvmObject::construct(int32_t, Atom*) { coreOf()->throwErrorV(nullptr, kNotAConstructor); }
