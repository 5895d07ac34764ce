#include "vm/core/TraitsTypeModel.h"

#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"

const char* TraitsTypeModel::builtinName(int32_t code) { return BuiltinTraits::instanceTypeName(code); }

TraitsTypeModel::TraitsTypeModel(ZvmCore* core)
    : m_core(core), m_previous(setAbcTypeModel(this)), m_previousOwn(core->typeModel()) {
    core->setTypeModel(this);
}

TraitsTypeModel::~TraitsTypeModel() {
    if (m_core != nullptr && m_core->typeModel() == this) m_core->setTypeModel(m_previousOwn);
    setAbcTypeModel(m_previous);
}

void TraitsTypeModel::engineGone(ZvmCore* core) {
    if (core != m_core) return;
    m_core = nullptr;
    if (m_previousOwn != nullptr) m_previousOwn->engineGone(core);
}

Traits* TraitsTypeModel::newTraits(const TypeRequest& request) {
    const uint8_t* at = request.pool->abcStart() + request.position;
    Traits* t = Traits::newTraits(request.pool, request.base, request.instanceSize, request.slotOffset, at,
                                  static_cast<Traits::PosType>(request.kind));
    t->setName(request.name);
    t->setNamespace(request.ns);
    t->setProtectedNamespace(request.protectedNs);
    if (request.scriptInit != nullptr) t->setInit(request.scriptInit);
    return t;
}

bool TraitsTypeModel::isFinal(const Traits* type) { return type->isFinal(); }
bool TraitsTypeModel::isInterface(const Traits* type) { return type->isInterface(); }
uint32_t TraitsTypeModel::instanceSize(const Traits* type) { return type->sizeofInstance(); }
Traits* TraitsTypeModel::baseOf(const Traits* type) { return type->base(); }

Traits* TraitsTypeModel::applyTypeParameter(Toplevel* toplevel, Traits* base, Traits* param) {
    return base->pool()->resolveParameterizedType(toplevel, base, param);
}

void TraitsTypeModel::setFinal(Traits* type) { type->setFlag(Traits::kFinalType); }
void TraitsTypeModel::setDynamic(Traits* type) { type->setFlag(Traits::kDynamic); }
void TraitsTypeModel::setConstructionKind(Traits* type, bool isAbstract, bool restricted) {
    if (isAbstract) type->setFlag(Traits::kAbstractType);
    if (restricted) type->setFlag(Traits::kNoCrossPoolSubclass);
}
void TraitsTypeModel::setInit(Traits* type, MethodInfo* init) { type->setInit(init); }
void TraitsTypeModel::setInstanceType(Traits* classType, Traits* instanceType) { classType->setItraits(instanceType); }

void TraitsTypeModel::setMetadataPosition(Traits* type, uint32_t offset) {
    type->setMetadataPos(type->pool()->abcStart() + offset);
}

// Native layouts arrive through the sizes the loader already chose.
void TraitsTypeModel::setNativeClass(Traits* classType, Traits*, const NativeClassDescriptor* descriptor) {
    classType->setNativeClass(descriptor);
}

void TraitsTypeModel::checkBindings(Traits* type, Toplevel* toplevel) { type->buildBindingsChecked(toplevel); }

// A native keeps its table row: the execution manager enters it through the row's thunks.
MethodInfo* TraitsTypeModel::newMethodInfo(uint32_t index, AbcPool* pool, uint32_t position, uint8_t flags,
                                           const void* native) {
    const auto* row = (flags & MethodInfo::kNative) != 0 ? static_cast<const NativeMethodEntry*>(native) : nullptr;
    return new (m_core->gc(), zvm::kGCZero)
        MethodInfo(static_cast<int32_t>(index), pool, pool->abcStart() + position, flags, row);
}

// The loader refuses a method that a second type takes before it binds it.
void TraitsTypeModel::bindMethod(MethodInfo* method, Traits* declaringType) {
    method->setDeclaringTraits(declaringType);
}

void TraitsTypeModel::markMethod(MethodInfo* method, uint32_t marks) {
    // Accessor and override kinds are read again from the trait bytes with the bindings.
    if ((marks & kFinal) != 0) method->setFlags(method->flags() | MethodInfo::kFinal);
}

void TraitsTypeModel::setBodyPosition(MethodInfo* method, uint32_t offset) {
    method->setBodyPos(method->pool()->abcStart() + offset);
}

void TraitsTypeModel::setActivationType(MethodInfo* method, Traits* activation) {
    method->setActivationTraits(activation);
}

// No compiler runs on-stack replacement yet.
void TraitsTypeModel::setOsrThreshold(MethodInfo*, uint32_t) {}

void TraitsTypeModel::setupBuiltinInstanceTypes(AbcPool* pool) { BuiltinTraits::initInstanceTypes(m_core, pool); }

void TraitsTypeModel::setupBuiltinClassTypes(AbcPool* pool) { BuiltinTraits::initClassTypes(m_core, pool); }

Traits* TraitsTypeModel::voidType() { return m_core->builtinType(AbcDecoder::typeSlot(kBuiltinVoid)); }
