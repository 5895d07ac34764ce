#include "vm/core/testing/TestAbcTypeModel.h"

#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"

bool TestTraits::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    gc->markItem(pool);
    gc->markItem(base);
    gc->markItem(name);
    gc->markItem(ns);
    gc->markItem(protectedNs);
    gc->markItem(init);
    gc->markItem(instanceType);
    return false;
}

TestAbcTypeModel::TestAbcTypeModel(ZvmCore* core)
    : m_core(core), m_previous(setAbcTypeModel(this)), m_previousOwn(core->typeModel()), m_roots(core->gc()) {
    core->setTypeModel(this);
}

TestAbcTypeModel::~TestAbcTypeModel() {
    if (m_core != nullptr && m_core->typeModel() == this) m_core->setTypeModel(m_previousOwn);
    setAbcTypeModel(m_previous);
}

void TestAbcTypeModel::engineGone(ZvmCore* core) {
    if (core != m_core) return;
    m_core = nullptr;
    if (m_previousOwn != nullptr) m_previousOwn->engineGone(core);
}

bool TestAbcTypeModel::Roots::trace(zvm::GC* gc, size_t) {
    for (TestTraits* t : types) gc->markItem(t);
    for (MethodInfo* m : methods) gc->markItem(m);
    return false;
}

Traits* TestAbcTypeModel::newTraits(const TypeRequest& request) {
    auto* t = new (m_core->gc(), zvm::kGCZero) TestTraits();
    m_roots.types.push_back(t);
    t->pool = request.pool;
    t->base = request.base;
    t->name = request.name;
    t->ns = request.ns;
    t->protectedNs = request.protectedNs;
    t->position = request.position;
    t->instanceSize = request.instanceSize;
    t->slotOffset = request.slotOffset;
    t->kind = request.kind;
    return t->traits();
}

Traits* TestAbcTypeModel::applyTypeParameter(Toplevel*, Traits* base, Traits* param) {
    if (TestTraits::of(base)->builtinCode != kBuiltinVector) return nullptr;
    auto special = [&](BuiltinType code) { return m_core->builtinType(AbcDecoder::typeSlot(code)); };
    if (param == nullptr) return special(kBuiltinVectorObject);
    switch (TestTraits::of(param)->builtinCode) {
    case kBuiltinInt: return special(kBuiltinVectorInt);
    case kBuiltinUint: return special(kBuiltinVectorUint);
    case kBuiltinNumber: return special(kBuiltinVectorDouble);
    default: break;
    }
    Traits*& applied = m_vectors[param];
    if (applied == nullptr) {
        TypeRequest request;
        request.base = special(kBuiltinVectorObject);
        request.kind = kInstanceType;
        applied = newTraits(request);
    }
    return applied;
}

MethodInfo* TestAbcTypeModel::newMethodInfo(uint32_t index, AbcPool* pool, uint32_t position, uint8_t flags,
                                            const void* native) {
    auto* method = new (m_core->gc(), zvm::kGCZero) MethodInfo();
    method->setPool(pool);
    method->setFlags(flags);
    m_roots.methods.push_back(method);
    TestMethodRecord& r = record(method);
    r.index = index;
    r.position = position;
    r.flags = flags;
    r.native = native;
    return method;
}

void TestAbcTypeModel::setupBuiltinInstanceTypes(AbcPool* pool) {
    TraitsTable* loaded = pool->loadedTraits();
    for (int32_t code = 1; code <= kBuiltinXML; ++code) {
        const char* name = TraitsTypeModel::builtinName(code);
        if (name == nullptr) continue;
        Namespace* found = nullptr;
        Traits* t = loaded->getByName(m_core->internConstantString(name), &found);
        if (t == nullptr) continue;
        TestTraits::of(t)->builtinCode = static_cast<uint8_t>(code);
        m_core->setBuiltinType(AbcDecoder::typeSlot(code), t);
    }
    if (m_void == nullptr) {
        TypeRequest request;
        request.kind = 5;
        request.name = m_core->constantString(kVoidString);
        m_void = newTraits(request);
        TestTraits::of(m_void)->builtinCode = kBuiltinVoid;
        m_core->setBuiltinType(AbcDecoder::typeSlot(kBuiltinVoid), m_void);
    }
}
