#pragma once
// The record of one interpreted invocation, shared by the loop and the opcode families: what the
// entry read once (binding, pool, code, sizes), the frame's atoms (locals, scope stack, operand
// stack), the scope state that exception dispatch resets, the exception pc, and the method and
// exception frames of the invocation. It lives in memory (not in the loop's registers) because a
// throw long-jumps back into the entry, which then reads it again.
//
// The interpreter trusts verified code. Debug and fuzz builds still check every stack, scope,
// local and pool index it uses (ZVM_INTERP_CHECK), so a hole in the verifier stops the process
// with a message instead of reading or writing outside the frame.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vm/core/Atom.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"

class AbcPool;
class ExceptionHandlerTable;
class MethodBinding;
class MethodInfo;
class MethodSignature;
class ScopeChain;
class Toplevel;
class ZvmCore;

#if !defined(NDEBUG) || defined(QUENTH_FUZZING)
#define ZVM_INTERP_CHECKS 1
#else
#define ZVM_INTERP_CHECKS 0
#endif

[[noreturn]] void interpreterCheckFailed(const char* what, const char* file, int line);

#if ZVM_INTERP_CHECKS
#define ZVM_INTERP_CHECK(cond, what)                                                                                   \
    do {                                                                                                               \
        if (!(cond)) interpreterCheckFailed(what, __FILE__, __LINE__);                                                 \
    } while (0)
#else
// Unevaluated, so the operands stay used and cost nothing.
#define ZVM_INTERP_CHECK(cond, what) ((void)sizeof((cond) ? 1 : 0))
#endif

struct InterpreterFrame {
    MethodBinding* binding;
    MethodInfo* method;
    MethodSignature* signature;
    AbcPool* pool;
    ZvmCore* core;
    Toplevel* toplevel;
    ScopeChain* outer;
    const uint8_t* codeStart;
    const uint8_t* codeEnd;
    ExceptionHandlerTable* handlers;

    // localCount locals, then maxScope scope entries, then the operand stack.
    Atom* locals;
    Atom* scopeBase;
    Atom* stackBase;
    int32_t localCount;
    int32_t maxScope;
    int32_t maxStack;
    bool nonInterruptible;

    // Scope state: entries pushed on this frame's scope stack, the lowest with-scope (-1: none)
    // and the global scope atom (null while no scope stands for it).
    int32_t scopeDepth;
    int32_t withBase;
    Atom globalScope;
    // Offset from the code start of the instruction that may throw; handlers are matched on it.
    uint32_t exceptionPc;

    MethodFrame methodFrame;
    ExceptionFrame exceptionFrame;
    // Names with run-time parts are built here.
    Multiname scratch;

    // ---- Index checks (no code in release builds).
    void checkLocal(uint32_t index) const {
        ZVM_INTERP_CHECK(index < static_cast<uint32_t>(localCount), "local index");
    }
    void checkScope(uint32_t index) const { ZVM_INTERP_CHECK(index < static_cast<uint32_t>(maxScope), "scope index"); }
    // sp points at the top element; the empty stack has it one below the base.
    void checkStack(const Atom* sp) const {
        ZVM_INTERP_CHECK(sp >= stackBase - 1 && sp < stackBase + maxStack, "operand stack");
    }
    // The stack holds at least n elements.
    void checkDepth(const Atom* sp, uint32_t n) const {
        ZVM_INTERP_CHECK(sp - stackBase + 1 >= static_cast<int64_t>(n), "operand stack depth");
    }
    // Room for n more elements.
    void checkRoom(const Atom* sp, uint32_t n) const {
        ZVM_INTERP_CHECK(sp + n < stackBase + maxStack, "operand stack room");
    }
    void checkCode(const uint8_t* pc) const { ZVM_INTERP_CHECK(pc >= codeStart && pc < codeEnd, "code position"); }
};

// Operand readers. Verified code never ends inside an instruction, so they read without bounds.
inline uint32_t interpU30(const uint8_t*& pc) {
    uint32_t b = *pc++;
    if ((b & 0x80) == 0) return b;
    uint32_t value = b & 0x7f;
    b = *pc++;
    value |= (b & 0x7f) << 7;
    if ((b & 0x80) == 0) return value;
    b = *pc++;
    value |= (b & 0x7f) << 14;
    if ((b & 0x80) == 0) return value;
    b = *pc++;
    value |= (b & 0x7f) << 21;
    if ((b & 0x80) == 0) return value;
    b = *pc++;
    return value | (b << 28);
}

inline int32_t interpS24(const uint8_t*& pc) {
    uint32_t v =
        static_cast<uint32_t>(pc[0]) | (static_cast<uint32_t>(pc[1]) << 8) | (static_cast<uint32_t>(pc[2]) << 16);
    pc += 3;
    return static_cast<int32_t>(v << 8) >> 8;
}
