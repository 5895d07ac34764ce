#pragma once
// SecurityDomain: the script object of the running code's security domain. currentDomain makes
// it once and answers the same object after; script cannot construct one itself.
//
// Stand-in: until the security contexts carry their domain records, the class object keeps the
// binding of the one content context the host runs all code in (its object and the flag that
// lets currentDomain construct it).

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class SecurityContext;

class SecurityDomainObject final : public ZvmObject {
public:
    // The class keeps its bound object for as long as it lives, so the object never outlives the
    // binding that names it.
    SecurityDomainObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    // The construction check: ArgumentError 2012 unless currentDomain asked for this object.
    void Bind();
    SecurityContext* context() const { return m_context; }

private:
    SecurityContext* m_context = nullptr;
};

class SecurityDomainClass final : public ClassClosure {
public:
    static constexpr int32_t kCannotConstruct = 2012;

    explicit SecurityDomainClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // The running code's domain object, made on first need; null (with an assertion line) when
    // no code runs in a security context.
    SecurityDomainObject* CurrentDomain();
    // Takes the creation permission (once) and binds the object to the running context.
    bool TakeCreation(SecurityDomainObject* object, SecurityContext* context);

private:
    SecurityContext* m_boundContext = nullptr;
    bool m_creationAllowed = false;
#define SECURITY_DOMAIN_CLASS_FIELDS(F) F(zvm::RCMember<SecurityDomainObject>, m_bound)
    ZVM_GC_FIELDS(ClassClosure, SECURITY_DOMAIN_CLASS_FIELDS)
};
