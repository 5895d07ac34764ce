#pragma once
// Compiles an invoker thunk for one method: the atom convention (binding, argc, atom array with
// the receiver first) turned into a direct call of the method's native entry. The thunk checks
// the argument count as the generic invoker does, converts each declared argument in place over
// the atom array (every native slot is one word, as every atom is), with inline paths for atoms
// that already have the parameter's type, calls the native entry and boxes its result. Missing
// optional arguments are left for the callee, which supplies their defaults from argc.
//
// Thunks are never hardened: they hold no constants from the code, only the signature's.

#include "vm/core/MethodInfo.h"
#include "vm/lir/JitArena.h"
#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirConfig.h"
#include "vm/lir/LirRecorder.h"

#include <cstdint>

class JitCompiler;
class MethodSignature;
class Traits;
class ZvmCore;

class InvokerCompiler {
public:
    InvokerCompiler(JitCompiler* jit, ZvmCore* core, MethodInfo* method, MethodSignature* signature);
    InvokerCompiler(const InvokerCompiler&) = delete;
    InvokerCompiler& operator=(const InvokerCompiler&) = delete;

    // A thunk works over the caller's atom array when the native area fits into it. Every native
    // slot is one word, so it always does, and every method qualifies.
    static bool qualifies(MethodInfo* method, MethodSignature* signature);
    // The thunk, or null when the back end refused it.
    MethodInfo::Invoker compile();

private:
    void emitCountCheck();
    void convertReceiver();
    void convertArgument(int32_t i);
    LirIns* callEntry();
    LirIns* box(LirIns* result);
    LirIns* load(int32_t i);
    void storeSlot(int32_t i, LirIns* value);
    LirIns* immQ(int64_t v) { return m_recorder.putImmQuad(v, false); }
    LirIns* imm(int32_t v) { return m_recorder.putImmI32(v, false); }
    // A branch whose label comes later (setOperand(2, label) patches it).
    LirIns* branch(LirOpcode op, LirIns* condition) { return m_recorder.putBranch(op, condition, nullptr); }
    LirIns* label() { return m_recorder.put0(LirOpcode::Label); }
    // value's tag (atom AND 7) equals tag.
    LirIns* hasTag(LirIns* value, int64_t tag);

    JitCompiler* m_jit;
    ZvmCore* m_core;
    MethodInfo* m_method;
    MethodSignature* m_signature;
    JitArena m_arena;  // the buffer and the call descriptor
    JitArena m_temp;   // lists needed only while the body is written
    LirConfig m_config;
    LirChunkBuffer m_buffer;
    LirRecorder m_recorder;

    LirIns* m_binding = nullptr;
    LirIns* m_argc = nullptr;
    LirIns* m_argv = nullptr;
    LirIns* m_coreImm = nullptr;
    LirIns* m_countErrors[2] = {nullptr, nullptr};
};
