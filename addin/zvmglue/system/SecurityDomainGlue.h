#pragma once
// SecurityDomain: the script object of the running code's security domain record (the one its
// context chooses by movie version). currentDomain makes it once per record and answers the same
// object after; script cannot construct one itself (the record's creationAllowed is clear).
//
// The class object holds the objects it made, each naming its record: records belong to the
// player's context table, which may go before the collector sweeps the objects, so neither side
// points into the other's memory beyond this key. A context made without a table has no record
// and is its own key.

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

#include "vm/core/Lists.h"

class SecurityContext;
class SecurityDomain;

class SecurityDomainObject final : public ZvmObject {
public:
    SecurityDomainObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    // The construction check: ArgumentError 2012 unless currentDomain asked for this object.
    void Bind();
    SecurityContext* context() const { return m_context; }
    // The record (or, without one, the context) this object stands for; null while unbound.
    const void* key() const { return m_key; }

private:
    SecurityContext* m_context = nullptr;
    const void* m_key = nullptr;
};

class SecurityDomainClass final : public ClassClosure {
public:
    static constexpr int32_t kCannotConstruct = 2012;

    explicit SecurityDomainClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    ~SecurityDomainClass() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // The running code's domain object, made on first need; null (with an assertion line) when
    // no code runs in a security context.
    SecurityDomainObject* CurrentDomain();
    // The record a context's code sees (chosen by movie version); null for a context without one.
    static SecurityDomain* RecordOf(SecurityContext* context);
    // Takes the record's creation permission (once) and keeps the object as the record's.
    bool TakeCreation(SecurityDomainObject* object, SecurityContext* context, const void* key);

private:
    SecurityDomainObject* BoundTo(const void* key) const;

    // Without a record, the context's own creation permission.
    const void* m_creationAllowedKey = nullptr;
    RCList<SecurityDomainObject> m_bound;
};
