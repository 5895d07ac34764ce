#include "zvmglue/host/StaticsOnlyClass.h"

#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

StaticsOnlyClass::StaticsOnlyClass(VTable* cvtable) : ClassClosure(cvtable, &refuseInstance) {
    createPrototypeObject();
}

ZvmObject* StaticsOnlyClass::refuseInstance(ClassClosure* cls) {
    cls->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kCannotInstantiate);
}

namespace {

template <class C>
ClassClosure* make(VTable* cvtable) {
    void* memory = ClassClosure::allocateFor(cvtable->traits()->core()->gc(), sizeof(C), cvtable->traits());
    return ::new (memory) C(cvtable);
}

}  // namespace

ClassClosure* CapabilitiesClass::create(VTable* cvtable) { return make<CapabilitiesClass>(cvtable); }
ClassClosure* SystemClass::create(VTable* cvtable) { return make<SystemClass>(cvtable); }
ClassClosure* FSCommandClass::create(VTable* cvtable) { return make<FSCommandClass>(cvtable); }
ClassClosure* PlayerGlobalsClass::create(VTable* cvtable) { return make<PlayerGlobalsClass>(cvtable); }
ClassClosure* SecurityClass::create(VTable* cvtable) { return make<SecurityClass>(cvtable); }
ClassClosure* TelemetryClass::create(VTable* cvtable) { return make<TelemetryClass>(cvtable); }
ClassClosure* CustomActionsClass::create(VTable* cvtable) { return make<CustomActionsClass>(cvtable); }
ClassClosure* TraceClass::create(VTable* cvtable) { return make<TraceClass>(cvtable); }
