#include "vm/core/DomainManager.h"

#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"

namespace {

// The chain search: the caches from the domain up, then the definitions from the root down.
Traits* findInChain(Domain* domain, String* name, Namespace* ns, bool cache) {
    if (domain == nullptr) return nullptr;
    for (uint32_t i = 0; i < domain->baseCount(); ++i) {
        Traits* t = domain->base(i)->traitsCache()->get(name, ns);
        if (t == nullptr) continue;
        if (cache && i != 0) domain->traitsCache()->add(name, ns, t);
        return t;
    }
    for (uint32_t i = domain->baseCount(); i-- > 0;) {
        Domain* level = domain->base(i);
        Traits* t = level->namedTraits()->get(name, ns);
        if (t == nullptr) continue;
        if (cache) {
            if (i != 0) level->traitsCache()->add(name, ns, t);
            domain->traitsCache()->add(name, ns, t);
        }
        return t;
    }
    return nullptr;
}

bool plainName(const Multiname& name) {
    return !name.isAttribute() && !name.isRuntimeNamespace() && !name.isRuntimeName() && name.name() != nullptr &&
           name.namespaceCount() != 0;
}

}  // namespace

void DomainManager::addNamedTraits(AbcPool* pool, String* name, Namespace* ns, Traits* traits) {
    Domain* domain = pool->domain();
    if (domain == nullptr || findInChain(domain, name, ns, false) != nullptr) return;
    domain->namedTraits()->add(name, ns, traits);
}

void DomainManager::addPrivateTraits(AbcPool* pool, String* name, Namespace* ns, Traits* traits) {
    if (pool->cachedTraits()->get(name, ns) != nullptr || findInChain(pool->domain(), name, ns, false) != nullptr) {
        return;
    }
    if (pool->loadedTraits()->get(name, ns) == nullptr) pool->loadedTraits()->add(name, ns, traits);
}

Traits* DomainManager::findPrivateTraitsByMultiname(AbcPool* pool, const Multiname& name) {
    if (!plainName(name)) return nullptr;
    Namespace* found;
    Traits* t = pool->loadedTraits()->getMulti(name, &found);
    return TraitsTable::isAmbiguous(t) ? nullptr : t;
}

Traits* DomainManager::findTraitsInPool(AbcPool* pool, String* name, Namespace* ns) {
    Traits* t = pool->cachedTraits()->get(name, ns);
    if (t != nullptr) return t;
    t = findInChain(pool->domain(), name, ns, true);
    if (t == nullptr) t = pool->loadedTraits()->get(name, ns);
    if (t != nullptr) pool->cachedTraits()->add(name, ns, t);
    return t;
}

Traits* DomainManager::findTraitsInPoolByMultiname(AbcPool* pool, const Multiname& name) {
    if (!plainName(name)) return nullptr;
    if (!name.hasNamespaceSet()) return findTraitsInPool(pool, name.name(), name.getNamespace(0));
    Traits* found = nullptr;
    for (uint32_t i = 0; i < name.namespaceCount(); ++i) {
        Namespace* ns = name.getNamespace(i);
        if (ns == nullptr) continue;
        Traits* t = findTraitsInPool(pool, name.name(), ns);
        if (t == nullptr) continue;
        if (found != nullptr && t != found) return reinterpret_cast<Traits*>(MultinameTable::kAmbiguous);
        found = t;
    }
    return found;
}
