// getproperty, setproperty, callproperty and callpropvoid by a fixed name: an indirect call of the
// handler kept in the site's cache record, whose address the code holds.
#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/InlineCache.h"
#include "vm/jit/LirTranslator.h"
#include "vm/lir/HelperSignature.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {
using Op = LirOpcode;
}  // namespace

LirIns* LirTranslator::callCache(const HelperSignature& kind, PropertyCacheWords* record,
                                 std::initializer_list<LirIns*> rest) {
    LirIns* at = quad(reinterpret_cast<int64_t>(record));
    // The handler changes as the site re-specialises: read it at every call.
    LirIns* handler = head().putLoad(Op::LoadQuad, at, kPropertyCacheHandlerOffset, kRegionOther, kLoadNormal);
    LirIns* arguments[kHelperMaxArguments] = {handler, at};
    size_t n = 2;
    for (LirIns* a : rest) arguments[n++] = a;
    LirIns* reversed[kHelperMaxArguments] = {};
    for (size_t i = 0; i < n; ++i) reversed[n - 1 - i] = arguments[i];
    return head().putCall(&kind, reversed);
}

LirIns* LirTranslator::cachedPropertyCall(FrameState* state, const Multiname* name, uint32_t object, uint32_t count) {
    if (m_cacheStore == nullptr) m_cacheStore = BindingCacheStore::forPool(m_method->pool());
    LirIns* receiver = loadAtom(state, object);
    LirIns* argv = atomBlock(state, object, count + 1);
    LirIns* argc = head().putImmI32(static_cast<int32_t>(count), true);
    LirIns* r = callCache(InlineCacheCalls::call, m_cacheStore->callCacheFor(m_callCaches, name),
                          {receiver, argc, argv, m_env});
    head().put1(Op::KeepQuad, argv);
    return r;
}

bool LirTranslator::lowerCachedProperty(FrameState* state, uint8_t opcode, const Multiname* name, uint32_t count,
                                        Traits* type) {
    const bool calls = opcode == kOp_callproperty || opcode == kOp_callpropvoid;
    if (!calls && opcode != kOp_getproperty && opcode != kOp_setproperty) return false;
    if (m_cacheStore == nullptr) m_cacheStore = BindingCacheStore::forPool(m_method->pool());
    const uint32_t top = state->topIndex();
    if (calls) {
        const uint32_t object = top - count;
        LirIns* r = cachedPropertyCall(state, name, object, count);
        if (opcode != kOp_callpropvoid) store(object, r, Traits::kStoreAtom);
        return true;
    }
    if (opcode == kOp_getproperty) {
        if (count != 1) return false;
        LirIns* r = callCache(InlineCacheCalls::get, m_cacheStore->getCacheFor(m_getCaches, name),
                              {m_env, loadAtom(state, top)});
        const uint8_t s = storageOf(type);
        store(top, atomToNative(r, s), s);
        return true;
    }
    if (count != 2) return false;
    callCache(InlineCacheCalls::set, m_cacheStore->setCacheFor(m_setCaches, name),
              {loadAtom(state, top - 1), loadAtom(state, top), m_env});
    return true;
}
