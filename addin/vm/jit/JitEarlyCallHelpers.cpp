#include "vm/jit/JitEarlyCallHelpers.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/InterfaceDispatch.h"

#include <typeinfo>

namespace {
constexpr int32_t kCallOfNonFunction = 1006;
}  // namespace

MethodBinding* jitInterfaceBinding(Atom receiver, int64_t id) {
    VTable* vtable = static_cast<ZvmObject*>(atomPtr(receiver))->vtable();
    MethodBinding* binding = InterfaceDispatch::bindingFor(vtable, static_cast<uint64_t>(id));
    // The verifier lets no such call through; a foreign receiver gets the dispatch's error.
    if (binding == nullptr) vtable->toplevel()->throwTypeErrorId(kCallOfNonFunction);
    return binding;
}

ZvmObject* jitCreateInstance(Atom constructor, const MethodInfo* init) {
    if (atomKind(constructor) != kObjectType || atomIsNull(constructor)) return nullptr;
    ClassClosure* cls = static_cast<ZvmObject*>(atomPtr(constructor))->asClassClosure();
    // A class object of its own kind (Array's, a vector's, ...) constructs in its own way.
    if (cls == nullptr || typeid(*cls) != typeid(ClassClosure)) return nullptr;
    VTable* iv = cls->ivtable();
    if (iv == nullptr || iv->init() == nullptr || iv->init()->method() != init) return nullptr;
    return iv->createInstanceProc()(cls);
}

MethodBinding* jitInitBinding(ZvmObject* instance) { return instance->vtable()->init(); }

const HelperSignature JitEarlyCalls::interfaceBinding = HelperSignature::impure(&jitInterfaceBinding);
// Creation runs the class's allocation, which may be a native one.
const HelperSignature JitEarlyCalls::createInstance = HelperSignature::impure(&jitCreateInstance);
const HelperSignature JitEarlyCalls::initBinding = HelperSignature::pure(&jitInitBinding);
const HelperSignature JitEarlyCalls::enterWord =
    HelperSignature::indirect(static_cast<uint64_t (*)(void*, MethodBinding*, int32_t, uint64_t*)>(nullptr));
const HelperSignature JitEarlyCalls::enterI32 =
    HelperSignature::indirect(static_cast<int32_t (*)(void*, MethodBinding*, int32_t, uint64_t*)>(nullptr));
const HelperSignature JitEarlyCalls::enterDouble =
    HelperSignature::indirect(static_cast<double (*)(void*, MethodBinding*, int32_t, uint64_t*)>(nullptr));
