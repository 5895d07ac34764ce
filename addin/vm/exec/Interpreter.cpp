#include "vm/exec/Interpreter.h"

#include <alloca.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "vm/core/AbcPool.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/InterpreterFrame.h"
#include "vm/exec/InterpreterPropertyOps.h"
#include "vm/exec/InterpreterValueOps.h"
#include "vm/opcodes/OpcodeTable.h"

void interpreterCheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "interpreter: verified code broke an index rule (%s) at %s:%d\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

namespace {
std::atomic<BackwardBranchObserver> g_branchObserver{nullptr};
}  // namespace

void setBackwardBranchObserver(BackwardBranchObserver observer) {
    g_branchObserver.store(observer, std::memory_order_relaxed);
}

namespace {

using V = InterpreterValueOps;
using P = InterpreterPropertyOps;

// Frames of this many atoms or more go to the collector's scanned segments, not the native stack.
constexpr int32_t kNativeFrameLimit = 470;

// Where the loop resumes and what it returned: kept in memory, beside the frame, because the
// entry's long-jump target reads them.
struct LoopState {
    const uint8_t* resumePc;
    Atom* resumeSp;
    Atom result;
};

Atom globalScopeOf(const ScopeChain* outer) {
    return outer != nullptr && outer->getSize() > 0 ? outer->getScope(0) : kNullAtom;
}

// The interrupt check of a taken backward branch (unless the method is non-interruptible).
inline void interruptCheck(InterpreterFrame& f) {
    if (BackwardBranchObserver observer = g_branchObserver.load(std::memory_order_relaxed)) observer(f.core);
    if (!f.nonInterruptible && f.core->interruptReason() != ZvmCore::kNoInterrupt) {
        f.core->handleInterrupt(f.toplevel, true);
    }
}

// A taken backward branch: the exception pc at the target, so that an error the interrupt throws
// is matched there, then the check.
inline void backwardBranch(InterpreterFrame& f, const uint8_t* target) {
    f.exceptionPc = static_cast<uint32_t>(target - f.codeStart);
    interruptCheck(f);
}

// The back-edge's share of the countdown that calls and loops spend together. When it runs out
// in an eligible method, the method is compiled and the running loop continues in compiled code
// from target; true when that code ran the method to its end, its boxed result in *result.
bool osrStep(InterpreterFrame& f, const uint8_t* target, Atom* result) {
    MethodInfo* method = f.method;
    if ((method->execFlags() & MethodInfo::kCountdownActive) == 0) return false;
    if ((method->flags() & MethodInfo::kInterpreted) == 0) return false;
    const int32_t previous = method->countdown();
    if (previous <= 0) return false;
    method->setCountdown(previous - 1);
    if (previous != 1) return false;
    ExecManager* manager = ExecManager::fromCore(f.core);
    if (manager == nullptr || !manager->isOsrEligible(f.binding->abcScope(), method, f.signature)) return false;
    return manager->enterByOsr(f.binding, f.locals, f.signature, target, result);
}

Atom returnValue(InterpreterFrame& f, Atom value) {
    Traits* type = f.signature->returnTraits();
    return type != nullptr ? V::coerceTo(f, value, type) : value;
}

[[noreturn]] void noHandler(uint8_t opcode) {
    std::fprintf(stderr, "interpreter: opcode 0x%02x has no handler (the verifier lets none through)\n", opcode);
    std::fflush(stderr);
    std::abort();
}

// The dispatch loop. Returns the invocation's result, coerced to the declared return type; a throw
// leaves by long jump to the entry. No object with a destructor lives here.
[[gnu::noinline]] Atom runLoop(InterpreterFrame& f, const uint8_t* pc, Atom* sp) {
    const uint8_t* const codeStart = f.codeStart;
    Atom* const locals = f.locals;
    ZvmCore* const core = f.core;

#define BRANCH_IF(cond)                                                                                                \
    do {                                                                                                               \
        int32_t offset = interpS24(pc);                                                                                \
        if (cond) {                                                                                                    \
            const uint8_t* target = pc + offset;                                                                       \
            f.checkCode(target);                                                                                       \
            if (offset < 0) {                                                                                          \
                backwardBranch(f, target);                                                                             \
                Atom osrResult;                                                                                        \
                if (osrStep(f, target, &osrResult)) return osrResult;                                                  \
            }                                                                                                          \
            pc = target;                                                                                               \
        }                                                                                                              \
    } while (0)
#define POP2(a, b)                                                                                                     \
    f.checkDepth(sp, 2);                                                                                               \
    Atom b = *sp--;                                                                                                    \
    Atom a = *sp--
#define PUSH(v)                                                                                                        \
    do {                                                                                                               \
        f.checkRoom(sp, 1);                                                                                            \
        *++sp = (v);                                                                                                   \
    } while (0)
#define TOP() (f.checkDepth(sp, 1), *sp)

    for (;;) {
        f.checkCode(pc);
        const uint8_t* const instr = pc;
        const uint8_t opcode = *pc++;
        // Every handler that can throw needs it; storing it always is cheaper than deciding.
        f.exceptionPc = static_cast<uint32_t>(instr - codeStart);
        switch (opcode) {
            case kOp_bkpt:
            case kOp_nop:
            case kOp_label:
            case kOp_timestamp:
            case kOp_coerce_a:
                break;
            case kOp_throw: {
                Atom v = TOP();
                core->throwAtom(v);
            }
            case kOp_getsuper: sp = P::getSuper(f, interpU30(pc), sp); break;
            case kOp_setsuper: sp = P::setSuper(f, interpU30(pc), sp); break;
            case kOp_dxns: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(index < f.pool->stringCount(), "string index");
                core->setDxns(&f.methodFrame, f.pool->getString(index));
                break;
            }
            case kOp_dxnslate: {
                Atom v = TOP();
                --sp;
                core->setDxnsLate(&f.methodFrame, v);
                break;
            }
            case kOp_kill: {
                uint32_t index = interpU30(pc);
                f.checkLocal(index);
                locals[index] = kUndefinedAtom;
                break;
            }
            case kOp_ifnlt: { POP2(a, b); BRANCH_IF(!V::lessThan(f, a, b)); break; }
            case kOp_ifnle: { POP2(a, b); BRANCH_IF(!V::lessEquals(f, a, b)); break; }
            case kOp_ifngt: { POP2(a, b); BRANCH_IF(!V::greaterThan(f, a, b)); break; }
            case kOp_ifnge: { POP2(a, b); BRANCH_IF(!V::greaterEquals(f, a, b)); break; }
            case kOp_jump: BRANCH_IF(true); break;
            case kOp_iftrue: { Atom v = TOP(); --sp; BRANCH_IF(V::toBoolean(v)); break; }
            case kOp_iffalse: { Atom v = TOP(); --sp; BRANCH_IF(!V::toBoolean(v)); break; }
            case kOp_ifeq: { POP2(a, b); BRANCH_IF(V::looseEquals(f, a, b)); break; }
            case kOp_ifne: { POP2(a, b); BRANCH_IF(!V::looseEquals(f, a, b)); break; }
            case kOp_iflt: { POP2(a, b); BRANCH_IF(V::lessThan(f, a, b)); break; }
            case kOp_ifle: { POP2(a, b); BRANCH_IF(V::lessEquals(f, a, b)); break; }
            case kOp_ifgt: { POP2(a, b); BRANCH_IF(V::greaterThan(f, a, b)); break; }
            case kOp_ifge: { POP2(a, b); BRANCH_IF(V::greaterEquals(f, a, b)); break; }
            case kOp_ifstricteq: { POP2(a, b); BRANCH_IF(V::strictEquals(a, b)); break; }
            case kOp_ifstrictne: { POP2(a, b); BRANCH_IF(!V::strictEquals(a, b)); break; }
            case kOp_lookupswitch: {
                Atom v = TOP();
                --sp;
                uint32_t index = static_cast<uint32_t>(V::indexOf(f, v));
                int32_t offset = interpS24(pc);
                uint32_t count = interpU30(pc);
                if (index <= count) {
                    const uint8_t* at = pc + 3 * index;
                    offset = interpS24(at);
                }
                const uint8_t* target = instr + offset;
                f.checkCode(target);
                if (offset <= 0) {
                    // Only the interrupt check here, matched one byte before the target.
                    f.exceptionPc = static_cast<uint32_t>(target - codeStart) - 1;
                    interruptCheck(f);
                }
                pc = target;
                break;
            }
            case kOp_pushwith: { Atom v = TOP(); --sp; P::pushScope(f, v, true); break; }
            case kOp_popscope: P::popScope(f); break;
            case kOp_nextname: {
                POP2(obj, i);
                PUSH(f.binding->nextName(obj, V::indexOf(f, i)));
                break;
            }
            case kOp_hasnext: {
                POP2(obj, i);
                PUSH(ZvmCore::intToAtom(f.binding->hasNext(obj, V::indexOf(f, i))));
                break;
            }
            case kOp_nextvalue: {
                POP2(obj, i);
                PUSH(f.binding->nextValue(obj, V::indexOf(f, i)));
                break;
            }
            case kOp_hasnext2: {
                uint32_t objectLocal = interpU30(pc);
                uint32_t indexLocal = interpU30(pc);
                f.checkLocal(objectLocal);
                f.checkLocal(indexLocal);
                Atom obj = locals[objectLocal];
                int32_t index = core->integer(locals[indexLocal]);
                bool more = f.binding->hasNext2(obj, index);
                locals[objectLocal] = obj;
                locals[indexLocal] = ZvmCore::intToAtom(index);
                PUSH(more ? kTrueAtom : kFalseAtom);
                break;
            }
            case kOp_pushnull: PUSH(kNullAtom); break;
            case kOp_pushundefined: PUSH(kUndefinedAtom); break;
            case kOp_pushbyte: PUSH(ZvmCore::intToAtom(static_cast<int8_t>(*pc++))); break;
            case kOp_pushshort: PUSH(ZvmCore::intToAtom(static_cast<int16_t>(interpU30(pc)))); break;
            case kOp_pushtrue: PUSH(kTrueAtom); break;
            case kOp_pushfalse: PUSH(kFalseAtom); break;
            case kOp_pushnan: PUSH(core->nanAtom()); break;
            case kOp_pop: f.checkDepth(sp, 1); --sp; break;
            case kOp_dup: { Atom v = TOP(); PUSH(v); break; }
            case kOp_swap: {
                f.checkDepth(sp, 2);
                Atom t = sp[0];
                sp[0] = sp[-1];
                sp[-1] = t;
                break;
            }
            case kOp_pushstring: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(index > 0 && index < f.pool->stringCount(), "string index");
                PUSH(f.pool->getString(index)->toAtom());
                break;
            }
            case kOp_pushint: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(index > 0 && index < f.pool->ints().length(), "int index");
                PUSH(ZvmCore::intToAtom(f.pool->ints().get(index)));
                break;
            }
            case kOp_pushuint: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(index > 0 && index < f.pool->uints().length(), "uint index");
                PUSH(ZvmCore::uintToAtom(f.pool->uints().get(index)));
                break;
            }
            case kOp_pushdouble: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(index > 0 && index < f.pool->doubles().length(), "double index");
                PUSH(f.pool->doubles().get(index));
                break;
            }
            case kOp_pushscope: { Atom v = TOP(); --sp; P::pushScope(f, v, false); break; }
            case kOp_pushnamespace: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(index > 0 && index < f.pool->namespaces().length(), "namespace index");
                PUSH(reinterpret_cast<Atom>(f.pool->namespaces().get(index)) | kNamespaceType);
                break;
            }
            case kOp_li8:
            case kOp_li16:
            case kOp_li32:
            case kOp_lf32:
            case kOp_lf64: {
                Atom address = TOP();
                *sp = V::load(f, opcode, address);
                break;
            }
            case kOp_si8:
            case kOp_si16:
            case kOp_si32:
            case kOp_sf32:
            case kOp_sf64: {
                POP2(value, address);
                V::store(f, opcode, value, address);
                break;
            }
            case kOp_newfunction: PUSH(P::newFunction(f, interpU30(pc))); break;
            case kOp_call: sp = P::call(f, interpU30(pc), sp); break;
            case kOp_construct: sp = P::construct(f, interpU30(pc), sp); break;
            case kOp_callmethod: {
                uint32_t index = interpU30(pc);
                sp = P::callMethod(f, index, interpU30(pc), sp);
                break;
            }
            case kOp_callstatic: {
                uint32_t index = interpU30(pc);
                sp = P::callStatic(f, index, interpU30(pc), sp);
                break;
            }
            case kOp_callsuper:
            case kOp_callsupervoid: {
                uint32_t index = interpU30(pc);
                sp = P::callSuper(f, index, interpU30(pc), sp, opcode == kOp_callsuper);
                break;
            }
            case kOp_callproperty:
            case kOp_callproplex:
            case kOp_callpropvoid: {
                uint32_t index = interpU30(pc);
                sp = P::callProperty(f, index, interpU30(pc), sp, opcode == kOp_callproplex, opcode != kOp_callpropvoid);
                break;
            }
            case kOp_returnvoid: return returnValue(f, kUndefinedAtom);
            case kOp_returnvalue: return returnValue(f, TOP());
            case kOp_constructsuper: sp = P::constructSuper(f, interpU30(pc), sp); break;
            case kOp_constructprop: {
                uint32_t index = interpU30(pc);
                sp = P::constructProperty(f, index, interpU30(pc), sp);
                break;
            }
            case kOp_sxi1: *sp = V::signExtend(f, TOP(), 1); break;
            case kOp_sxi8: *sp = V::signExtend(f, TOP(), 8); break;
            case kOp_sxi16: *sp = V::signExtend(f, TOP(), 16); break;
            case kOp_applytype: sp = P::applyType(f, interpU30(pc), sp); break;
            case kOp_newobject: sp = P::newObject(f, interpU30(pc), sp); break;
            case kOp_newarray: sp = P::newArray(f, interpU30(pc), sp); break;
            case kOp_newactivation: PUSH(f.binding->newActivation()->toAtom()); break;
            case kOp_newclass: {
                uint32_t index = interpU30(pc);
                *sp = P::newClass(f, index, TOP());
                break;
            }
            case kOp_getdescendants: sp = P::getDescendants(f, interpU30(pc), sp); break;
            case kOp_newcatch: PUSH(P::newCatch(f, interpU30(pc))); break;
            case kOp_findpropstrict: sp = P::findProperty(f, interpU30(pc), sp, true); break;
            case kOp_findproperty: sp = P::findProperty(f, interpU30(pc), sp, false); break;
            case kOp_finddef: PUSH(P::findDef(f, interpU30(pc))); break;
            case kOp_getlex: PUSH(P::getLex(f, interpU30(pc))); break;
            case kOp_setproperty: sp = P::setProperty(f, interpU30(pc), sp, false); break;
            case kOp_initproperty: sp = P::setProperty(f, interpU30(pc), sp, true); break;
            case kOp_getlocal: {
                uint32_t index = interpU30(pc);
                f.checkLocal(index);
                PUSH(locals[index]);
                break;
            }
            case kOp_setlocal: {
                uint32_t index = interpU30(pc);
                f.checkLocal(index);
                locals[index] = TOP();
                --sp;
                break;
            }
            case kOp_getglobalscope: PUSH(f.globalScope); break;
            case kOp_getscopeobject: {
                uint32_t index = *pc++;
                ZVM_INTERP_CHECK(index < static_cast<uint32_t>(f.scopeDepth), "scope index");
                PUSH(f.scopeBase[index]);
                break;
            }
            case kOp_getouterscope: {
                uint32_t index = interpU30(pc);
                ZVM_INTERP_CHECK(f.outer != nullptr && index < static_cast<uint32_t>(f.outer->getSize()),
                                 "outer scope index");
                PUSH(f.outer->getScope(static_cast<int32_t>(index)));
                break;
            }
            case kOp_getproperty: sp = P::getProperty(f, interpU30(pc), sp); break;
            case kOp_deleteproperty: sp = P::deleteProperty(f, interpU30(pc), sp); break;
            case kOp_getslot: {
                uint32_t slot = interpU30(pc);
                *sp = P::getSlot(f, TOP(), slot);
                break;
            }
            case kOp_setslot: {
                uint32_t slot = interpU30(pc);
                POP2(obj, value);
                P::setSlot(f, obj, slot, value);
                break;
            }
            case kOp_getglobalslot: {
                uint32_t slot = interpU30(pc);
                ZVM_INTERP_CHECK(atomKind(f.globalScope) == kObjectType && !atomIsNull(f.globalScope), "global scope");
                PUSH(P::getSlot(f, f.globalScope, slot));
                break;
            }
            case kOp_setglobalslot: {
                uint32_t slot = interpU30(pc);
                Atom value = TOP();
                --sp;
                ZVM_INTERP_CHECK(atomKind(f.globalScope) == kObjectType && !atomIsNull(f.globalScope), "global scope");
                P::setSlot(f, f.globalScope, slot, value);
                break;
            }
            case kOp_convert_s: *sp = V::convertS(f, TOP()); break;
            case kOp_esc_xelem: *sp = core->EscapeElementValue(core->string(TOP()), false)->toAtom(); break;
            case kOp_esc_xattr: *sp = core->EscapeAttributeValue(TOP())->toAtom(); break;
            case kOp_convert_i:
            case kOp_coerce_i: *sp = V::convertI(f, TOP()); break;
            case kOp_convert_u:
            case kOp_coerce_u: *sp = V::convertU(f, TOP()); break;
            case kOp_convert_d:
            case kOp_coerce_d: *sp = V::convertD(f, TOP()); break;
            case kOp_convert_b:
            case kOp_coerce_b: *sp = V::toBoolean(TOP()) ? kTrueAtom : kFalseAtom; break;
            case kOp_convert_o: {
                Atom v = TOP();
                if (atomIsNull(v) || v == kUndefinedAtom) f.binding->throwNullOrUndefined(v);
                break;
            }
            case kOp_checkfilter: f.binding->checkFilter(TOP()); break;
            case kOp_coerce: {
                Traits* type = V::resolveRuntimeTypeName(f, interpU30(pc));
                *sp = V::coerceTo(f, TOP(), type);
                break;
            }
            case kOp_coerce_s: *sp = V::coerceS(f, TOP()); break;
            case kOp_astype: {
                Traits* type = V::resolveRuntimeTypeName(f, interpU30(pc));
                Atom v = TOP();
                *sp = core->istype(v, type) ? v : kNullAtom;
                break;
            }
            case kOp_astypelate: {
                POP2(v, type);
                PUSH(core->istype(v, f.toplevel->toClassITraits(type)) ? v : kNullAtom);
                break;
            }
            case kOp_coerce_o: {
                if (TOP() == kUndefinedAtom) *sp = kNullAtom;
                break;
            }
            case kOp_negate: *sp = V::negate(f, TOP()); break;
            case kOp_increment: *sp = V::step(f, TOP(), 1); break;
            case kOp_decrement: *sp = V::step(f, TOP(), -1); break;
            case kOp_inclocal:
            case kOp_declocal:
            case kOp_inclocal_i:
            case kOp_declocal_i: {
                uint32_t index = interpU30(pc);
                f.checkLocal(index);
                int32_t delta = opcode == kOp_inclocal || opcode == kOp_inclocal_i ? 1 : -1;
                bool wrap = opcode == kOp_inclocal_i || opcode == kOp_declocal_i;
                locals[index] = wrap ? V::stepInt(f, locals[index], delta) : V::step(f, locals[index], delta);
                break;
            }
            case kOp_typeof: *sp = V::typeOf(f, TOP()); break;
            case kOp_not: *sp = V::toBoolean(TOP()) ? kFalseAtom : kTrueAtom; break;
            case kOp_bitnot: *sp = V::bitnot(f, TOP()); break;
            case kOp_add: { POP2(a, b); PUSH(V::add(f, a, b)); break; }
            case kOp_subtract: { POP2(a, b); PUSH(V::subtract(f, a, b)); break; }
            case kOp_multiply: { POP2(a, b); PUSH(V::multiply(f, a, b)); break; }
            case kOp_divide: { POP2(a, b); PUSH(V::divide(f, a, b)); break; }
            case kOp_modulo: { POP2(a, b); PUSH(V::modulo(f, a, b)); break; }
            case kOp_lshift:
            case kOp_rshift:
            case kOp_urshift:
            case kOp_bitand:
            case kOp_bitor:
            case kOp_bitxor: { POP2(a, b); PUSH(V::bitwise(f, opcode, a, b)); break; }
            case kOp_equals: { POP2(a, b); PUSH(core->equals(a, b) == kTrueAtom ? kTrueAtom : kFalseAtom); break; }
            case kOp_strictequals: { POP2(a, b); PUSH(ZvmCore::stricteq(a, b) == kTrueAtom ? kTrueAtom : kFalseAtom); break; }
            case kOp_lessthan: { POP2(a, b); PUSH(V::lessThan(f, a, b) ? kTrueAtom : kFalseAtom); break; }
            case kOp_lessequals: { POP2(a, b); PUSH(V::lessEquals(f, a, b) ? kTrueAtom : kFalseAtom); break; }
            case kOp_greaterthan: { POP2(a, b); PUSH(V::greaterThan(f, a, b) ? kTrueAtom : kFalseAtom); break; }
            case kOp_greaterequals: { POP2(a, b); PUSH(V::greaterEquals(f, a, b) ? kTrueAtom : kFalseAtom); break; }
            case kOp_instanceof: { POP2(v, type); PUSH(f.toplevel->instanceOf(v, type)); break; }
            case kOp_istype: {
                Traits* type = V::resolveRuntimeTypeName(f, interpU30(pc));
                *sp = core->istype(TOP(), type) ? kTrueAtom : kFalseAtom;
                break;
            }
            case kOp_istypelate: {
                POP2(v, type);
                PUSH(core->istype(v, f.toplevel->toClassITraits(type)) ? kTrueAtom : kFalseAtom);
                break;
            }
            case kOp_in: { POP2(name, obj); PUSH(f.toplevel->in(name, obj)); break; }
            case kOp_increment_i: *sp = V::stepInt(f, TOP(), 1); break;
            case kOp_decrement_i: *sp = V::stepInt(f, TOP(), -1); break;
            case kOp_negate_i: *sp = V::negateInt(f, TOP()); break;
            case kOp_add_i: { POP2(a, b); PUSH(V::addInt(f, a, b)); break; }
            case kOp_subtract_i: { POP2(a, b); PUSH(V::subtractInt(f, a, b)); break; }
            case kOp_multiply_i: { POP2(a, b); PUSH(V::multiplyInt(f, a, b)); break; }
            case kOp_getlocal_0:
            case kOp_getlocal_1:
            case kOp_getlocal_2:
            case kOp_getlocal_3: {
                uint32_t index = opcode - kOp_getlocal_0;
                f.checkLocal(index);
                PUSH(locals[index]);
                break;
            }
            case kOp_setlocal_0:
            case kOp_setlocal_1:
            case kOp_setlocal_2:
            case kOp_setlocal_3: {
                uint32_t index = opcode - kOp_setlocal_0;
                f.checkLocal(index);
                locals[index] = TOP();
                --sp;
                break;
            }
            case kOp_debug: {
                pc += 1;
                interpU30(pc);
                pc += 1;
                interpU30(pc);
                break;
            }
            case kOp_debugline:
            case kOp_debugfile:
            case kOp_bkptline:
                interpU30(pc);
                break;
            default:
                noHandler(opcode);
        }
    }
#undef BRANCH_IF
#undef POP2
#undef PUSH
#undef TOP
}

// A throw reached this invocation's frame: match the handler table at the exception pc, or pass
// the exception on (the outer frame's restore then drops this invocation).
void dispatchException(InterpreterFrame& f, LoopState& state) {
    f.exceptionFrame.beginCatch();
    Exception* exception = f.core->pendingException();
    const ExceptionHandler* handler = f.core->findExceptionHandler(f.handlers, f.exceptionPc, exception);
    f.scopeDepth = 0;
    f.globalScope = globalScopeOf(f.outer);
    state.resumePc = f.codeStart + handler->target;
    f.stackBase[0] = exception->value();
    state.resumeSp = f.stackBase;
}

}  // namespace

Atom interpretAbcMethod(MethodBinding* binding, int32_t argc, Atom* argv) {
    MethodInfo* method = binding->method();
    ZvmCore* core = binding->core();
    Toplevel* toplevel = binding->toplevel();
    core->stackCheckEnv(binding);
    MethodSignature* signature = method->getMethodSignature();

    // The frame holds what the body can use: no stack or scope stack grows deeper than the code
    // has bytes, whatever its header declares (the verifier sizes its states the same way).
    const uint8_t* codeStart = signature->codeStart();
    uint32_t codeLength = method->codeLength();
    int32_t localCount = signature->localCount();
    int32_t maxScope = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(signature->maxScope()), codeLength));
    int32_t maxStack =
        static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(signature->maxStack()), codeLength + 1));
    int32_t frameAtoms = localCount + maxScope + std::max(maxStack, 1);

    InterpreterFrame f;
    LoopState state;
    zvm::GCAllocaToken segment;
    Atom* atoms;
    bool inSegments = frameAtoms >= kNativeFrameLimit;
    if (inSegments) {
        atoms = static_cast<Atom*>(core->gc()->allocaPush(sizeof(Atom) * static_cast<size_t>(frameAtoms), segment));
    } else {
        atoms = static_cast<Atom*>(alloca(sizeof(Atom) * static_cast<size_t>(frameAtoms)));
    }

    f.binding = binding;
    f.method = method;
    f.signature = signature;
    f.pool = method->pool();
    // Names are read from the pool's table of decoded multinames, made on first use.
    f.pool->precomputeMultinames();
    f.core = core;
    f.toplevel = toplevel;
    f.outer = binding->scope();
    f.codeStart = codeStart;
    f.codeEnd = codeStart + codeLength;
    f.handlers = method->exceptions();
    f.locals = atoms;
    f.scopeBase = atoms + localCount;
    f.stackBase = f.scopeBase + maxScope;
    f.localCount = localCount;
    f.maxScope = maxScope;
    f.maxStack = std::max(maxStack, 1);
    f.nonInterruptible = (method->flags() & MethodInfo::kNonInterruptible) != 0;

    if (core->hookCallFlag() != 0) core->sampleCheck();
    f.methodFrame.next = core->currentMethodFrame();
    f.methodFrame.envOrContext = reinterpret_cast<uintptr_t>(binding);
    f.methodFrame.dxns = nullptr;
    core->setCurrentMethodFrame(&f.methodFrame);

    // Locals: receiver and the arguments given, defaults of the missing optional parameters, then
    // undefined; the rest array (or the arguments object) after the last parameter.
    int32_t paramCount = signature->paramCount();
    int32_t given = std::min(argc, paramCount);
    ZVM_INTERP_CHECK(localCount >= 1 + given, "locals for the arguments");
    for (int32_t i = 0; i <= given; ++i) atoms[i] = argv[i];
    int32_t filled = given + 1;
    if ((method->flags() & MethodInfo::kHasOptional) != 0 && argc < paramCount) {
        int32_t firstOptional = paramCount - signature->optionalCount() + 1;
        for (int32_t p = argc + 1; p <= paramCount; ++p) {
            ZVM_INTERP_CHECK(p < localCount, "locals for the parameters");
            atoms[p] = p >= firstOptional ? signature->getDefaultValue(p - firstOptional) : kUndefinedAtom;
        }
        filled = paramCount + 1;
    }
    for (int32_t i = filled; i < localCount + maxScope + f.maxStack; ++i) atoms[i] = kUndefinedAtom;
    if ((method->flags() & MethodInfo::kNeedRest) != 0) {
        ZVM_INTERP_CHECK(paramCount + 1 < localCount, "rest local");
        atoms[paramCount + 1] = binding->createRest(argv, argc)->toAtom();
    } else if ((method->flags() & MethodInfo::kNeedArguments) != 0) {
        ZVM_INTERP_CHECK(paramCount + 1 < localCount, "arguments local");
        atoms[paramCount + 1] = binding->createArguments(argv, argc)->toAtom();
    }

    f.scopeDepth = 0;
    f.withBase = -1;
    f.globalScope = globalScopeOf(f.outer);
    f.exceptionPc = 0;
    state.resumePc = codeStart;
    state.resumeSp = f.stackBase - 1;
    state.result = kUndefinedAtom;
    f.exceptionFrame.core = nullptr;
    f.exceptionFrame.catchAction = 0;

    if (f.handlers == nullptr) {
        state.result = runLoop(f, state.resumePc, state.resumeSp);
    } else {
        // Armed again after each catch, so a throw from handler code is matched by the same table.
        for (;;) {
            f.exceptionFrame.beginTry(core);
            f.exceptionFrame.catchAction = ExceptionFrame::kDefaultCatchAction;
            if (setjmp(f.exceptionFrame.jumpBuffer) == 0) {
                state.result = runLoop(f, state.resumePc, state.resumeSp);
                break;
            }
            dispatchException(f, state);
        }
        f.exceptionFrame.endTry();
    }

    if (core->hookCallFlag() != 0) core->sampleCheck();
    core->setCurrentMethodFrame(f.methodFrame.next);
    if (inSegments) core->gc()->allocaPop(segment);
    return state.result;
}
