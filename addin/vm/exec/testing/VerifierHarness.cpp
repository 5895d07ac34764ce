#include "vm/exec/testing/VerifierHarness.h"

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/testing/TestAbcLibrary.h"

HeldObjects::~HeldObjects() {
    for (zvm::RCObject* o : m_counted) o->decrementRef();
}

Atom HeldObjects::holdAtom(Atom atom) {
    if (atomIsCounted(atom)) {
        hold(static_cast<zvm::RCObject*>(atomPtr(atom)));
    } else if (atomIsPointer(atom)) {
        hold(atomPtr(atom));
    }
    return atom;
}

bool HeldObjects::trace(zvm::GC* gc, size_t) {
    for (const void* p : m_objects) gc->markItem(p);
    return false;
}

AbcPool* decodeFile(ZvmCore* core, const std::vector<uint8_t>& bytes, Domain* domain) {
    AbcPool* pool = nullptr;
    if (!runInFrame(core, [&] {
            pool = AbcDecoder::decode(core, AbcBuffer{bytes.data(), bytes.size()}, nullptr, domain, nullptr, 0);
        })) {
        return nullptr;
    }
    return pool;
}

MethodInfo* loadScriptInitializer(ZvmCore* core, HeldObjects& held, const std::vector<uint8_t>& bytes) {
    Domain* root = held.hold(Domain::newDomain(core, nullptr));
    held.hold(loadTestBuiltins(core, root));
    AbcPool* pool = held.hold(decodeFile(core, bytes, held.hold(Domain::newDomain(core, root))));
    if (pool == nullptr) return nullptr;
    MethodInfo* method = pool->scripts().get(0);
    if (!runInFrame(core, [&] { method->resolveSignature(nullptr); })) return nullptr;
    return method;
}
