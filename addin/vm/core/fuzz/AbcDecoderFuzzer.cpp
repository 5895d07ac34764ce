// An ABC file from the input, decoded into a domain below a small builtin library. A refusal
// jumps back from the fatal error handler; an accepted file then has its lazy readers run over
// everything the decoder let through: strings, multinames, trait names, method names, and for
// every type its supertypes and signatures, binding table, metadata table and metadata list,
// and every method's signature.
#include <csetjmp>
#include <cstdint>

#include "FuzzCore.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/Multiname.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/TraitsTypeModel.h"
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
    withFuzzCore([&](ZvmCore* core) {
        TraitsTypeModel model(core);
        void* held[3] = {};
        zvm::GCRoot root(core->gc(), held, sizeof held);
        auto* builtinDomain = Domain::newDomain(core, nullptr);
        held[0] = builtinDomain;
        held[1] = loadTestBuiltins(core, builtinDomain);
        auto* domain = Domain::newDomain(core, builtinDomain);
        held[2] = domain;
        FatalVmErrorHandler previous = setFatalVmErrorHandler(&jumpBack);
        if (setjmp(g_jump) == 0) {
            AbcPool* pool = AbcDecoder::decode(core, AbcBuffer{data, size}, nullptr, domain, nullptr, 0);
            held[1] = pool;
            readLazily(pool);
        }
        setFatalVmErrorHandler(previous);
    });
    return 0;
}
