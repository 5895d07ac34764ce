// Class aliases by domain environment (and for the toplevel itself), and the script objects that
// stand for native objects several workers share. Every table holds its classes and wrappers
// weakly: an alias or a wrapper never keeps its object alive.

#include "vm/core/AtomHashTable.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kClassNotFound = 1014;
constexpr int32_t kEmptyAlias = 2085;
constexpr int32_t kPerAliasPairs = 2;

// A table key that names an object without holding it: its weak reference, tagged 7.
Atom weakKeyOf(const void* object) { return AtomHashTable::weakAtom(reinterpret_cast<Atom>(object) | kDoubleType); }
Atom traitsKey(const Traits* t) { return reinterpret_cast<Atom>(t) | kDoubleType; }
Atom nativeKey(const void* native) { return reinterpret_cast<Atom>(native) | kIntegerType; }

}  // namespace

void Toplevel::addAliasEntry(Atom alias, Atom key, ZvmObject* classObject, bool weakKey) {
    Atom found = m_aliasTable->get(alias);
    AtomHashTable* perAlias;
    if (atomKind(found) == kObjectType || atomKind(found) == kDoubleType) {
        perAlias = static_cast<AtomHashTable*>(atomPtr(found));
    } else {
        perAlias = new (zvm::GC::GetGC(this)) WeakValueHashTable(kPerAliasPairs);
        // Tagged 7: a collected table, not a script object.
        m_aliasTable->add(alias, reinterpret_cast<Atom>(perAlias) | kDoubleType, this);
    }
    if (weakKey) key = weakKeyOf(atomPtr(key));
    perAlias->add(key, classObject->toAtom(), this);
}

void Toplevel::registerClassAlias(ZvmObject*, String* aliasName, ZvmObject* classObject) {
    if (classObject == nullptr) throwNullArgumentError("classObject");
    if (aliasName == nullptr) throwNullArgumentError("aliasName");
    ZvmCore* c = core();
    String* alias = c->internString(aliasName);
    if (alias->length() == 0) throwArgumentErrorNamed(kEmptyAlias, "aliasName");
    Atom aliasAtom = alias->toAtom();
    Atom found = m_aliasTable->get(aliasAtom);
    ExecContext* context = c->codeContext();
    if ((atomKind(found) == kDoubleType) && context != nullptr && context->domainEnv != nullptr) {
        // The class this domain registered before loses its reverse entry.
        auto* perAlias = static_cast<AtomHashTable*>(atomPtr(found));
        Atom previous = perAlias->get(weakKeyOf(context->domainEnv));
        if (atomKind(previous) == kObjectType && !atomIsNull(previous)) {
            if (ClassClosure* old = static_cast<ZvmObject*>(atomPtr(previous))->asClassClosure()) {
                m_reverseAliasTable.remove(traitsKey(old->itraits()));
            }
        }
    }
    if (DomainEnv* key = aliasKey())
        addAliasEntry(aliasAtom, reinterpret_cast<Atom>(key) | kDoubleType, classObject, true);
    if (ClassClosure* cls = classObject->asClassClosure(); cls != nullptr && cls->itraits() != nullptr) {
        m_reverseAliasTable.add(traitsKey(cls->itraits()), aliasAtom);
    }
    addAliasEntry(aliasAtom, reinterpret_cast<Atom>(this) | kDoubleType, classObject, false);
}

ZvmObject* Toplevel::lookupAlias(String* aliasName) {
    ZvmCore* c = core();
    Atom found = m_aliasTable->get(c->internString(aliasName)->toAtom());
    if (atomKind(found) != kDoubleType) return nullptr;
    auto* perAlias = static_cast<AtomHashTable*>(atomPtr(found));
    auto asObject = [](Atom a) {
        return atomKind(a) == kObjectType && !atomIsNull(a) ? static_cast<ZvmObject*>(atomPtr(a)) : nullptr;
    };
    ExecContext* context = c->codeContext();
    if (context != nullptr && context->domainEnv != nullptr) {
        DomainEnv* env = context->domainEnv;
        for (uint32_t i = 0; i < env->baseCount(); ++i) {
            if (ZvmObject* cls = asObject(perAlias->get(weakKeyOf(env->base(i))))) return cls;
        }
    }
    return asObject(perAlias->get(reinterpret_cast<Atom>(this) | kDoubleType));
}

ClassClosure* Toplevel::getClassByAlias(ZvmObject*, String* aliasName) {
    if (aliasName == nullptr) throwNullArgumentError("aliasName");
    if (aliasName->length() == 0) throwArgumentErrorNamed(kEmptyAlias, "aliasName");
    ZvmObject* found = lookupAlias(aliasName);
    if (found == nullptr || !core()->istype(found->toAtom(), core()->builtinTraits(kBuiltinClass))) {
        throwReferenceErrorString(kClassNotFound, aliasName);
    }
    return found->asClassClosure();
}

ZvmObject* Toplevel::getClassByAliasOrObject(String* alias) {
    ZvmObject* found = alias != nullptr ? lookupAlias(alias) : nullptr;
    return found != nullptr ? found : objectClass();
}

String* Toplevel::getAliasName(Traits* itraits) {
    Atom alias = m_reverseAliasTable.get(traitsKey(itraits));
    return atomKind(alias) == kStringType && !atomIsNull(alias) ? static_cast<String*>(atomPtr(alias))
                                                                : core()->emptyString();
}

Atom Toplevel::findOrCreateWrapper(const void* native, ZvmObject* script) {
    Atom found = m_wrapperMap->get(nativeKey(native));
    if (atomKind(found) == kObjectType && !atomIsNull(found)) return found;
    m_wrapperMap->add(nativeKey(native), script->toAtom(), this);
    return script->toAtom();
}

ZvmObject* Toplevel::findWrapper(const void* native) {
    Atom found = m_wrapperMap->get(nativeKey(native));
    return atomKind(found) == kObjectType && !atomIsNull(found) ? static_cast<ZvmObject*>(atomPtr(found)) : nullptr;
}
