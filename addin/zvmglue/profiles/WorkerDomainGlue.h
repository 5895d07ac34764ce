#pragma once
// WorkerDomain's native side: each domain owns the worker object its natives forward to, made by
// the host's profile factory; the class keeps an owner-less one that answers isSupported without
// a domain.

#include <memory>

#include "vm/core/ClassClosure.h"
#include "zvmglue/workers/WorkerFactory.h"

class WorkerDomainObject final : public ZvmObject {
public:
    WorkerDomainObject(VTable* vtable, ZvmObject* delegate);
    ~WorkerDomainObject() override;

    WorkerFactory& profile() { return *m_profile; }

private:
    std::unique_ptr<WorkerFactory> m_profile;
};

class WorkerDomainClass final : public ClassClosure {
public:
    explicit WorkerDomainClass(VTable* cvtable);
    ~WorkerDomainClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // Made on the first question.
    WorkerFactory& supportProfile();

private:
    std::unique_ptr<WorkerFactory> m_supportProfile;
};
