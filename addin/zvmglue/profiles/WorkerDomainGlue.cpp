// WorkerDomain's natives: new workers for a movie's bytes, whether workers run here, and the
// workers running now, each answered by the domain's factory.
#include "zvmglue/profiles/WorkerDomainGlue.h"

#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglueNatives.h"

WorkerDomainObject::WorkerDomainObject(VTable* vtable, ZvmObject* delegate)
    : ZvmObject(vtable, delegate),
      m_profile(PlayerProfileFactory::For(PlayerCoreOf(core()))->CreateWorkerDomainProfile(this)) {}

WorkerDomainObject::~WorkerDomainObject() = default;

WorkerDomainClass::WorkerDomainClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

WorkerDomainClass::~WorkerDomainClass() = default;

ClassClosure* WorkerDomainClass::create(VTable* cvtable) { return createNative<WorkerDomainClass>(cvtable); }

ZvmObject* WorkerDomainClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<WorkerDomainObject>(cls);
}

WorkerFactory& WorkerDomainClass::supportProfile() {
    if (m_supportProfile == nullptr)
        m_supportProfile = PlayerProfileFactory::For(PlayerCoreOf(core()))->CreateWorkerDomainProfile(nullptr);
    return *m_supportProfile;
}

namespace zvmglue {

bool WorkerDomain_getIsSupported(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<WorkerDomainClass*>(self)->supportProfile().IsSupported();
}

ScriptObject* WorkerDomain_createWorker(ZvmCore*, ScriptObject* self, ScriptObject* dwz, bool giveAppPrivileges) {
    return reinterpret_cast<WorkerDomainObject*>(self)->profile().CreateWorker(dwz, giveAppPrivileges);
}

ScriptObject* WorkerDomain_listWorkers(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<WorkerDomainObject*>(self)->profile().ListWorkers();
}

}  // namespace zvmglue
