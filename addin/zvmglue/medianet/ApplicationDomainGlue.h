#pragma once
// ApplicationDomain: a script handle on a domain environment of the VM (the scope loaded code is
// defined in, and its domain memory). Several handles may stand for one environment; each getter
// that answers a domain makes a new one. A handle's security context decides who reads its
// definitions and memory: handles script constructs carry none, so they find nothing and serve
// only as a load's parent domain.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/host/PlayerToplevel.h"

class SecurityContext;
class SecurityDomain;

class ApplicationDomainObject final : public ZvmObject {
public:
    static constexpr uint32_t kMinDomainMemoryLength = 1024;

    ApplicationDomainObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    // A new handle on env of the given toplevel's class, with that context and its security domain.
    static ApplicationDomainObject* ForContext(PlayerToplevel* toplevel, DomainEnv* env, SecurityContext* context);
    // The constructor: a new domain below the parent's (or, without one, below the running movie's
    // world), with no security context.
    void Construct(ApplicationDomainObject* parent);

    DomainEnv* env() const { return m_env; }
    PlayerToplevel* toplevel() const { return m_toplevel; }
    SecurityContext* context() const { return m_context; }
    // The security domain of the code that made the handle, or of the content it was bound to.
    const SecurityDomain* securityDomain() const { return m_securityDomain; }
    // The handle of a script object of the class, else null.
    static ApplicationDomainObject* FromObject(ZvmObject* object);
    // The loader binds the handle of content that got a domain of its own to the content's context.
    void Bind(PlayerToplevel* toplevel, SecurityContext* context);

    ZvmObject* ParentDomain();
    // Definitions: null (or false) without toplevel or either context; SecurityError 2047 when the
    // caller may not reach the handle's context (hasDefinition answers false instead).
    Atom GetDefinition(String* name);
    bool HasDefinition(String* name);
    // The qualified names of what this domain itself defines, as an Array of strings (null where
    // getDefinition answers null).
    ZvmObject* DefinitionNames();
    ZvmObject* DomainMemory();
    void SetDomainMemory(ZvmObject* memory);

private:
    // Whether the running code may reach this domain; raises 2047 when raise and it may not.
    bool Reachable(bool raise);

    SecurityContext* m_context = nullptr;
    const SecurityDomain* m_securityDomain = nullptr;

#define APPLICATION_DOMAIN_OBJECT_FIELDS(F)                                                                            \
    F(zvm::GCMember<DomainEnv>, m_env)                                                                                 \
    F(zvm::GCMember<PlayerToplevel>, m_toplevel)
    ZVM_GC_FIELDS(ZvmObject, APPLICATION_DOMAIN_OBJECT_FIELDS)
};

class ApplicationDomainClass final : public ClassClosure {
public:
    explicit ApplicationDomainClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
