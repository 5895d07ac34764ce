#include "vm/core/DomainManager.h"

#include <unordered_set>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"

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

// The script chain search by multiname, as for types; a table whose set lookup is ambiguous
// counts as not having the name. Hits are cached under the namespace that matched.
MethodInfo* findScriptInChain(Domain* domain, const Multiname& name, Namespace** foundNs, bool cache) {
    if (domain == nullptr) return nullptr;
    Namespace* found = nullptr;
    auto hit = [&](MethodInfo* m) { return m != nullptr && !ScriptTable::isAmbiguous(m); };
    for (uint32_t i = 0; i < domain->baseCount(); ++i) {
        MethodInfo* m = domain->base(i)->scriptsCache()->getMulti(name, &found);
        if (!hit(m)) continue;
        if (cache && i != 0) domain->scriptsCache()->add(name.name(), found, m);
        if (foundNs != nullptr) *foundNs = found;
        return m;
    }
    for (uint32_t i = domain->baseCount(); i-- > 0;) {
        Domain* level = domain->base(i);
        MethodInfo* m = level->namedScripts()->getMulti(name, &found);
        if (!hit(m)) continue;
        if (cache) {
            if (i != 0) level->scriptsCache()->add(name.name(), found, m);
            domain->scriptsCache()->add(name.name(), found, m);
        }
        if (foundNs != nullptr) *foundNs = found;
        return m;
    }
    return nullptr;
}

MethodInfo* findScriptInChain(Domain* domain, String* name, Namespace* ns) {
    Multiname exact(ns, name);
    return findScriptInChain(domain, exact, nullptr, false);
}

// A private namespace is the pool's own, whatever its text: its definitions stay there. The
// public namespace's URI is empty, and its definitions are the domain's.
bool hasUri(const Namespace* ns) {
    return ns != nullptr && ns->kind() != NamespaceKind::Private && ns->uri() != nullptr;
}

// Script environments are kept in the environment's table under their script, both tagged.
constexpr Atom kEnvTag = 7;
Atom envKey(const void* p) { return reinterpret_cast<Atom>(p) | kEnvTag; }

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

// ---- Scripts

void DomainManager::addNamedScript(AbcPool* pool, String* name, Namespace* ns, MethodInfo* script) {
    if (!hasUri(ns)) {
        addPrivateScript(pool, name, ns, script);
        return;
    }
    Domain* domain = pool->domain();
    if (domain == nullptr || findScriptInChain(domain, name, ns) != nullptr) return;
    domain->namedScripts()->add(name, ns, script);
}

void DomainManager::addPrivateScript(AbcPool* pool, String* name, Namespace* ns, MethodInfo* script) {
    if (pool->cachedScripts()->get(name, ns) != nullptr || findScriptInChain(pool->domain(), name, ns) != nullptr ||
        pool->loadedScripts()->get(name, ns) != nullptr) {
        return;
    }
    pool->loadedScripts()->add(name, ns, script);
}

MethodInfo* DomainManager::findScriptInDomain(Domain* domain, const Multiname& name, Namespace** foundNs) {
    if (!plainName(name)) return nullptr;
    return findScriptInChain(domain, name, foundNs, true);
}

MethodInfo* DomainManager::findScriptInPool(AbcPool* pool, const Multiname& name) {
    if (!plainName(name)) return nullptr;
    Namespace* found = nullptr;
    MethodInfo* m = pool->cachedScripts()->getMulti(name, &found);
    // A cached ambiguity is no answer.
    if (m != nullptr && !ScriptTable::isAmbiguous(m)) return m;
    m = findScriptInChain(pool->domain(), name, &found, true);
    if (m == nullptr) {
        m = pool->loadedScripts()->getMulti(name, &found);
        if (ScriptTable::isAmbiguous(m)) return m;
    }
    if (m != nullptr) pool->cachedScripts()->add(name.name(), found, m);
    return m;
}

void DomainManager::registerScriptEnvs(AbcScope* scope, const std::vector<MethodBinding*>& envs) {
    DomainEnv* domainEnv = scope->domainEnv();
    if (domainEnv == nullptr) return;
    std::unordered_set<const MethodInfo*> named;
    auto collect = [&](ScriptTable* table) {
        for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) named.insert(table->valueAt(i));
    };
    AbcPool* pool = scope->pool();
    collect(pool->loadedScripts());
    if (pool->domain() != nullptr) collect(pool->domain()->namedScripts());
    EmbeddedHashTable& map = domainEnv->scriptEnvs()->table();
    for (MethodBinding* env : envs) {
        if (env == nullptr || named.count(env->method()) == 0) continue;
        if (!map.contains(envKey(env->method()))) map.add(envKey(env->method()), envKey(env));
    }
}

MethodBinding* DomainManager::scriptEnvOf(DomainEnv* env, MethodInfo* script) {
    Atom own = env->scriptEnvs()->table().get(envKey(script));
    if (atomPtr(own) != nullptr && own != kUndefinedAtom) return static_cast<MethodBinding*>(atomPtr(own));
    if (env->baseCount() < 2 || script->pool() == nullptr) return nullptr;
    Domain* defining = script->pool()->domain();
    for (uint32_t i = 1; i < env->baseCount(); ++i) {
        DomainEnv* level = env->base(i);
        if (level->domain() != defining) continue;
        Atom found = level->scriptEnvs()->table().get(envKey(script));
        if (atomPtr(found) == nullptr || found == kUndefinedAtom) return nullptr;
        env->scriptEnvs()->table().add(envKey(script), found);
        return static_cast<MethodBinding*>(atomPtr(found));
    }
    return nullptr;
}

MethodBinding* DomainManager::findScriptEnv(DomainEnv* env, const Multiname& name) {
    if (env == nullptr) return nullptr;
    MethodInfo* script = findScriptInDomain(env->domain(), name, nullptr);
    return script != nullptr ? scriptEnvOf(env, script) : nullptr;
}

MethodBinding* DomainManager::findScriptEnvInScope(AbcScope* scope, const Multiname& name) {
    MethodInfo* script = findScriptInPool(scope->pool(), name);
    if (ScriptTable::isAmbiguous(script)) return reinterpret_cast<MethodBinding*>(MultinameTable::kAmbiguous);
    if (script == nullptr || scope->domainEnv() == nullptr) return nullptr;
    return scriptEnvOf(scope->domainEnv(), script);
}
