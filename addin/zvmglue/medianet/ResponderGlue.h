#pragma once
// Responder: the two functions that receive the answer of a remote call, and the call of one of
// them on behalf of a network class.

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class ExecContext;

class ResponderObject final : public ZvmObject {
public:
    ResponderObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    void setFunctions(ZvmObject* result, ZvmObject* status, ExecContext* creatorContext);
    ZvmObject* result() const { return m_result; }
    ZvmObject* status() const { return m_status; }
    ExecContext* creatorContext() const { return m_creatorContext; }
    // Calls function (result() or status()) with a null receiver and the argument. An error it
    // throws is reported as uncaught and the caller goes on. False when function is null.
    bool Invoke(ZvmObject* function, Atom argument);

private:
#define RESPONDER_OBJECT_FIELDS(F)                                                                                     \
    F(zvm::RCMember<ZvmObject>, m_result)                                                                              \
    F(zvm::RCMember<ZvmObject>, m_status)                                                                              \
    F(ExecContext*, m_creatorContext)
    ZVM_GC_FIELDS(ZvmObject, RESPONDER_OBJECT_FIELDS)
};

class ResponderClass final : public ClassClosure {
public:
    explicit ResponderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
