// An ABC file from the input, decoded with the toplevel of a small builtin library into a domain
// below it. A refusal is a VerifyError object caught by an exception frame (anything else thrown
// is a fault); an accepted file then has its lazy readers run, without a toplevel, over
// everything the decoder let through: strings, multinames, trait names, method names, and for
// every type its supertypes and signatures, binding table, metadata table and metadata list,
// and every method's signature.
#include <csetjmp>
#include <cstdint>

#include "FuzzCore.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Domain.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/memory/GCRoot.h"

namespace {

std::jmp_buf g_jump;
void jumpBack(int32_t) { std::longjmp(g_jump, 1); }

// Each lazy reader on one index; a refusal (a trait name that is not one) jumps back to here.
template <class Read>
void eachIndex(uint32_t count, Read&& read) {
    for (volatile uint32_t i = 1; i < count; i = i + 1) {
        if (setjmp(g_jump) == 0) read(i);
    }
}

// One type's lazy readers; each may refuse and jump back on its own.
void readType(Traits* t, String* needsDxns) {
    if (t == nullptr) return;
    if (setjmp(g_jump) == 0) t->resolveSignatures(nullptr);
    if (setjmp(g_jump) == 0) t->getTraitsBindings();
    if (setjmp(g_jump) == 0) t->getTraitsMetadata();
    if (t->metadataPos() != nullptr && setjmp(g_jump) == 0) {
        t->pool()->hasMetadataName(static_cast<uint32_t>(t->metadataPos() - t->pool()->abcStart()), needsDxns);
    }
}

void readLazily(AbcPool* pool) {
    eachIndex(pool->stringCount(), [&](uint32_t i) { pool->getString(i); });
    pool->precomputeMultinames();
    eachIndex(pool->multinameCount(), [&](uint32_t i) {
        Multiname name;
        pool->parseQName(i, name, nullptr);
    });
    eachIndex(pool->multinameCount(), [&](uint32_t i) { pool->resolveTypeName(i, nullptr, true); });
    String* needsDxns = pool->core()->constantString(kNeedsDxnsString);
    for (uint32_t c = 0; c < pool->classes().length(); ++c) {
        Traits* classType = pool->classes().get(c);
        readType(classType != nullptr ? classType->itraits() : nullptr, needsDxns);
        readType(classType, needsDxns);
    }
    for (volatile uint32_t m = 0; m < pool->methods().length(); m = m + 1) {
        MethodInfo* method = pool->methods().get(m);
        pool->getMethodInfoName(m);
        readType(method->declaringTraits(), needsDxns);
        readType(method->activationTraits(), needsDxns);
        if (setjmp(g_jump) == 0) method->getMethodSignature();
    }
    pool->detachStrings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    withFuzzToplevel([&](FuzzWorld& fuzz) {
        ZvmCore* core = fuzz.core;
        TestWorld& world = fuzz.world;
        auto* domain = Domain::newDomain(core, fuzz.builtinDomain);
        void** held = fuzz.spare;
        held[0] = domain;
        static AbcPool* pool;
        pool = nullptr;
        ExceptionFrame frame;
        frame.beginTry(core);
        if (setjmp(frame.jumpBuffer) == 0) {
            pool = AbcDecoder::decode(core, AbcBuffer{data, size}, world.toplevel, domain, nullptr, 0);
            frame.endTry();
        } else {
            frame.beginCatch();
            Atom thrown = core->pendingException()->value();
            auto* error = atomKind(thrown) == kObjectType && !atomIsNull(thrown)
                              ? dynamic_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(thrown)))
                              : nullptr;
            // A defect of the bytes is a VerifyError; a type name two definitions answer to is a
            // ReferenceError.
            ClassClosure* verifyError = world.toplevel->getBuiltinClass(Toplevel::kVerifyErrorClassIndex);
            ClassClosure* referenceError = world.toplevel->getBuiltinClass(Toplevel::kReferenceErrorClassIndex);
            if (error == nullptr || !(verifyError->isInstance(thrown) || referenceError->isInstance(thrown)))
                __builtin_trap();
        }
        if (pool == nullptr) return;
        held[1] = pool;
        FatalVmErrorHandler previous = setFatalVmErrorHandler(&jumpBack);
        if (setjmp(g_jump) == 0) readLazily(pool);
        setFatalVmErrorHandler(previous);
    });
    return 0;
}
