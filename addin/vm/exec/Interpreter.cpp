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
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/InterpreterFields.h"
#include "vm/exec/InterpreterFrame.h"
#include "vm/exec/InterpreterPropertyOps.h"
#include "vm/exec/InterpreterValueOps.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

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
    if (type == nullptr) return value;
    // An int function's int result, the commonest typed return, is already of its type.
    if (type->builtinType() == kBuiltinInt && atomIsInt32(value)) return value;
    return V::coerceTo(f, value, type);
}

// An element access by an index on an object (a run-time name of pool index `index` without a
// run-time namespace, an int atom from 0 to 2^32 - 1 on an object): the property ops' first fast
// path, taken here so that a loop's element loads and stores skip the call.
// sp points at the name, with the object below it. The operand is tested first: a named access
// has its object there, and leaves without reading the pool.
[[gnu::always_inline]] inline bool isIndexAccess(InterpreterFrame& f, uint32_t index, const Atom* sp) {
    f.checkDepth(sp, 1);
    if (atomKind(sp[0]) != kIntegerType) return false;
    ZVM_INTERP_CHECK(index < f.pool->multinameCount(), "multiname index");
    const int32_t flags = f.pool->precomputedMultinames()->at(index).flags();
    if ((flags & (kMultinameRuntimeName | kMultinameRuntimeNamespace)) != kMultinameRuntimeName) return false;
    f.checkDepth(sp, 2);
    const Atom obj = sp[-1];
    const Atom name = sp[0];
    return atomKind(obj) == kObjectType && !atomIsNull(obj) && atomToInt(name) >= 0 && atomToInt(name) <= 0xFFFFFFFFll;
}

ZvmObject* elementOwner(Atom obj) { return static_cast<ZvmObject*>(atomPtr(obj)); }
uint32_t elementIndex(Atom name) { return static_cast<uint32_t>(atomToInt(name)); }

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
                if ((f.method->execFlags() & MethodInfo::kCountdownActive) != 0 && osrStep(f, target, &osrResult)) {   \
                    return osrResult;                                                                                  \
                }                                                                                                      \
            }                                                                                                          \
            /* A loop head's label does nothing: step over it rather than dispatch it. */                              \
            pc = *target == kOp_label ? target + 1 : target;                                                           \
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

    // Each handler jumps to the next through this table, so that every handler ends in a branch of
    // its own, which predicts far better than one shared switch.
    static void* const kHandlers[256] = {
#define ZVM_HANDLER(code, name, ...) &&op_##name,
#define ZVM_NO_HANDLER(code, thr) &&op_invalid,
        ZVM_OPCODE_TABLE(ZVM_HANDLER, ZVM_NO_HANDLER)
#undef ZVM_HANDLER
#undef ZVM_NO_HANDLER
    };

    // The next instruction: every handler that can throw needs its exception pc; storing it always
    // is cheaper than deciding.
    const uint8_t* instr;
    uint8_t opcode;
#define NEXT()                                                                                                         \
    do {                                                                                                               \
        f.checkCode(pc);                                                                                               \
        instr = pc;                                                                                                    \
        opcode = *pc++;                                                                                                \
        f.exceptionPc = static_cast<uint32_t>(instr - codeStart);                                                      \
        goto* kHandlers[opcode];                                                                                       \
    } while (0)

    NEXT();
    {
        {
        op_bkpt:
        op_nop:
        op_label:
        op_timestamp:
        op_coerce_a:
            NEXT();
        op_throw : {
            Atom v = TOP();
            core->throwAtom(v);
        }
        op_getsuper:
            sp = P::getSuper(f, interpU30(pc), sp);
            NEXT();
        op_setsuper:
            sp = P::setSuper(f, interpU30(pc), sp);
            NEXT();
        op_dxns : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(index < f.pool->stringCount(), "string index");
            core->setDxns(&f.methodFrame, f.pool->getString(index));
            NEXT();
        }
        op_dxnslate : {
            Atom v = TOP();
            --sp;
            core->setDxnsLate(&f.methodFrame, v);
            NEXT();
        }
        op_kill : {
            uint32_t index = interpU30(pc);
            f.checkLocal(index);
            locals[index] = kUndefinedAtom;
            NEXT();
        }
        op_ifnlt : {
            POP2(a, b);
            BRANCH_IF(!V::lessThan(f, a, b));
            NEXT();
        }
        op_ifnle : {
            POP2(a, b);
            BRANCH_IF(!V::lessEquals(f, a, b));
            NEXT();
        }
        op_ifngt : {
            POP2(a, b);
            BRANCH_IF(!V::greaterThan(f, a, b));
            NEXT();
        }
        op_ifnge : {
            POP2(a, b);
            BRANCH_IF(!V::greaterEquals(f, a, b));
            NEXT();
        }
        op_jump:
            BRANCH_IF(true);
            NEXT();
        op_iftrue : {
            Atom v = TOP();
            --sp;
            BRANCH_IF(V::toBoolean(v));
            NEXT();
        }
        op_iffalse : {
            Atom v = TOP();
            --sp;
            BRANCH_IF(!V::toBoolean(v));
            NEXT();
        }
        op_ifeq : {
            POP2(a, b);
            BRANCH_IF(V::looseEquals(f, a, b));
            NEXT();
        }
        op_ifne : {
            POP2(a, b);
            BRANCH_IF(!V::looseEquals(f, a, b));
            NEXT();
        }
        op_iflt : {
            POP2(a, b);
            BRANCH_IF(V::lessThan(f, a, b));
            NEXT();
        }
        op_ifle : {
            POP2(a, b);
            BRANCH_IF(V::lessEquals(f, a, b));
            NEXT();
        }
        op_ifgt : {
            POP2(a, b);
            BRANCH_IF(V::greaterThan(f, a, b));
            NEXT();
        }
        op_ifge : {
            POP2(a, b);
            BRANCH_IF(V::greaterEquals(f, a, b));
            NEXT();
        }
        op_ifstricteq : {
            POP2(a, b);
            BRANCH_IF(V::strictEquals(a, b));
            NEXT();
        }
        op_ifstrictne : {
            POP2(a, b);
            BRANCH_IF(!V::strictEquals(a, b));
            NEXT();
        }
        op_lookupswitch : {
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
            NEXT();
        }
        op_pushwith : {
            Atom v = TOP();
            --sp;
            P::pushScope(f, v, true);
            NEXT();
        }
        op_popscope:
            P::popScope(f);
            NEXT();
        op_nextname : {
            POP2(obj, i);
            PUSH(f.binding->nextName(obj, V::indexOf(f, i)));
            NEXT();
        }
        op_hasnext : {
            POP2(obj, i);
            PUSH(ZvmCore::intToAtom(f.binding->hasNext(obj, V::indexOf(f, i))));
            NEXT();
        }
        op_nextvalue : {
            POP2(obj, i);
            PUSH(f.binding->nextValue(obj, V::indexOf(f, i)));
            NEXT();
        }
        op_hasnext2 : {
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
            NEXT();
        }
        op_pushnull:
            PUSH(kNullAtom);
            NEXT();
        op_pushundefined:
            PUSH(kUndefinedAtom);
            NEXT();
        op_pushbyte:
            PUSH(ZvmCore::intToAtom(static_cast<int8_t>(*pc++)));
            NEXT();
        op_pushshort:
            PUSH(ZvmCore::intToAtom(static_cast<int16_t>(interpU30(pc))));
            NEXT();
        op_pushtrue:
            PUSH(kTrueAtom);
            NEXT();
        op_pushfalse:
            PUSH(kFalseAtom);
            NEXT();
        op_pushnan:
            PUSH(core->nanAtom());
            NEXT();
        op_pop:
            f.checkDepth(sp, 1);
            --sp;
            NEXT();
        op_dup : {
            Atom v = TOP();
            PUSH(v);
            NEXT();
        }
        op_swap : {
            f.checkDepth(sp, 2);
            Atom t = sp[0];
            sp[0] = sp[-1];
            sp[-1] = t;
            NEXT();
        }
        op_pushstring : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(index > 0 && index < f.pool->stringCount(), "string index");
            PUSH(f.pool->getString(index)->toAtom());
            NEXT();
        }
        op_pushint : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(index > 0 && index < f.pool->ints().length(), "int index");
            PUSH(ZvmCore::intToAtom(f.pool->ints().get(index)));
            NEXT();
        }
        op_pushuint : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(index > 0 && index < f.pool->uints().length(), "uint index");
            PUSH(ZvmCore::uintToAtom(f.pool->uints().get(index)));
            NEXT();
        }
        op_pushdouble : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(index > 0 && index < f.pool->doubles().length(), "double index");
            PUSH(f.pool->doubles().get(index));
            NEXT();
        }
        op_pushscope : {
            Atom v = TOP();
            --sp;
            P::pushScope(f, v, false);
            NEXT();
        }
        op_pushnamespace : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(index > 0 && index < f.pool->namespaces().length(), "namespace index");
            PUSH(reinterpret_cast<Atom>(f.pool->namespaces().get(index)) | kNamespaceType);
            NEXT();
        }
        op_li8:
        op_li16:
        op_li32:
        op_lf32:
        op_lf64 : {
            Atom address = TOP();
            *sp = V::load(f, opcode, address);
            NEXT();
        }
        op_si8:
        op_si16:
        op_si32:
        op_sf32:
        op_sf64 : {
            POP2(value, address);
            V::store(f, opcode, value, address);
            NEXT();
        }
        op_newfunction:
            PUSH(P::newFunction(f, interpU30(pc)));
            NEXT();
        op_call:
            sp = P::call(f, interpU30(pc), sp);
            NEXT();
        op_construct:
            sp = P::construct(f, interpU30(pc), sp);
            NEXT();
        op_callmethod : {
            uint32_t index = interpU30(pc);
            sp = P::callMethod(f, index, interpU30(pc), sp);
            NEXT();
        }
        op_callstatic : {
            uint32_t index = interpU30(pc);
            sp = P::callStatic(f, index, interpU30(pc), sp);
            NEXT();
        }
        op_callsuper:
        op_callsupervoid : {
            uint32_t index = interpU30(pc);
            sp = P::callSuper(f, index, interpU30(pc), sp, opcode == kOp_callsuper);
            NEXT();
        }
        op_callproperty:
        op_callproplex:
        op_callpropvoid : {
            uint32_t index = interpU30(pc);
            sp = P::callProperty(f, index, interpU30(pc), sp, opcode == kOp_callproplex, opcode != kOp_callpropvoid);
            NEXT();
        }
        op_returnvoid:
            return returnValue(f, kUndefinedAtom);
        op_returnvalue:
            return returnValue(f, TOP());
        op_constructsuper:
            sp = P::constructSuper(f, interpU30(pc), sp);
            NEXT();
        op_constructprop : {
            uint32_t index = interpU30(pc);
            sp = P::constructProperty(f, index, interpU30(pc), sp);
            NEXT();
        }
        op_sxi1:
            *sp = V::signExtend(f, TOP(), 1);
            NEXT();
        op_sxi8:
            *sp = V::signExtend(f, TOP(), 8);
            NEXT();
        op_sxi16:
            *sp = V::signExtend(f, TOP(), 16);
            NEXT();
        op_applytype:
            sp = P::applyType(f, interpU30(pc), sp);
            NEXT();
        op_newobject:
            sp = P::newObject(f, interpU30(pc), sp);
            NEXT();
        op_newarray:
            sp = P::newArray(f, interpU30(pc), sp);
            NEXT();
        op_newactivation:
            PUSH(f.binding->newActivation()->toAtom());
            NEXT();
        op_newclass : {
            uint32_t index = interpU30(pc);
            *sp = P::newClass(f, index, TOP());
            NEXT();
        }
        op_getdescendants:
            sp = P::getDescendants(f, interpU30(pc), sp);
            NEXT();
        op_newcatch:
            PUSH(P::newCatch(f, interpU30(pc)));
            NEXT();
        op_findpropstrict:
            sp = P::findProperty(f, interpU30(pc), sp, true);
            NEXT();
        op_findproperty:
            sp = P::findProperty(f, interpU30(pc), sp, false);
            NEXT();
        op_finddef:
            PUSH(P::findDef(f, interpU30(pc)));
            NEXT();
        op_getlex:
            PUSH(P::getLex(f, interpU30(pc)));
            NEXT();
        op_setproperty : {
            uint32_t index = interpU30(pc);
            if (isIndexAccess(f, index, sp - 1)) {
                elementOwner(sp[-2])->setUintProperty(elementIndex(sp[-1]), sp[0]);
                sp -= 3;
                NEXT();
            }
            if (InterpreterFields::writeField(f, index, sp[-1], sp[0])) {
                sp -= 2;
                NEXT();
            }
            sp = P::setProperty(f, index, sp, false);
            NEXT();
        }
        op_initproperty:
            sp = P::setProperty(f, interpU30(pc), sp, true);
            NEXT();
        op_getlocal : {
            uint32_t index = interpU30(pc);
            f.checkLocal(index);
            PUSH(locals[index]);
            NEXT();
        }
        op_setlocal : {
            uint32_t index = interpU30(pc);
            f.checkLocal(index);
            locals[index] = TOP();
            --sp;
            NEXT();
        }
        op_getglobalscope:
            PUSH(f.globalScope);
            NEXT();
        op_getscopeobject : {
            uint32_t index = *pc++;
            ZVM_INTERP_CHECK(index < static_cast<uint32_t>(f.scopeDepth), "scope index");
            PUSH(f.scopeBase[index]);
            NEXT();
        }
        op_getouterscope : {
            uint32_t index = interpU30(pc);
            ZVM_INTERP_CHECK(f.outer != nullptr && index < static_cast<uint32_t>(f.outer->getSize()),
                             "outer scope index");
            PUSH(f.outer->getScope(static_cast<int32_t>(index)));
            NEXT();
        }
        op_getproperty : {
            uint32_t index = interpU30(pc);
            if (isIndexAccess(f, index, sp)) {
                sp[-1] = elementOwner(sp[-1])->getUintProperty(elementIndex(sp[0]));
                --sp;
                NEXT();
            }
            if (InterpreterFields::readField(f, index, sp[0], sp)) NEXT();
            sp = P::getProperty(f, index, sp);
            NEXT();
        }
        op_deleteproperty:
            sp = P::deleteProperty(f, interpU30(pc), sp);
            NEXT();
        op_getslot : {
            uint32_t slot = interpU30(pc);
            *sp = P::getSlot(f, TOP(), slot);
            NEXT();
        }
        op_setslot : {
            uint32_t slot = interpU30(pc);
            POP2(obj, value);
            P::setSlot(f, obj, slot, value);
            NEXT();
        }
        op_getglobalslot : {
            uint32_t slot = interpU30(pc);
            ZVM_INTERP_CHECK(atomKind(f.globalScope) == kObjectType && !atomIsNull(f.globalScope), "global scope");
            PUSH(P::getSlot(f, f.globalScope, slot));
            NEXT();
        }
        op_setglobalslot : {
            uint32_t slot = interpU30(pc);
            Atom value = TOP();
            --sp;
            ZVM_INTERP_CHECK(atomKind(f.globalScope) == kObjectType && !atomIsNull(f.globalScope), "global scope");
            P::setSlot(f, f.globalScope, slot, value);
            NEXT();
        }
        op_convert_s:
            *sp = V::convertS(f, TOP());
            NEXT();
        op_esc_xelem:
            *sp = core->EscapeElementValue(core->string(TOP()), false)->toAtom();
            NEXT();
        op_esc_xattr:
            *sp = core->EscapeAttributeValue(TOP())->toAtom();
            NEXT();
        op_convert_i:
        op_coerce_i:
            *sp = V::convertI(f, TOP());
            NEXT();
        op_convert_u:
        op_coerce_u:
            *sp = V::convertU(f, TOP());
            NEXT();
        op_convert_d:
        op_coerce_d:
            *sp = V::convertD(f, TOP());
            NEXT();
        op_convert_b:
        op_coerce_b:
            *sp = V::toBoolean(TOP()) ? kTrueAtom : kFalseAtom;
            NEXT();
        op_convert_o : {
            Atom v = TOP();
            if (atomIsNull(v) || v == kUndefinedAtom) f.binding->throwNullOrUndefined(v);
            NEXT();
        }
        op_checkfilter:
            f.binding->checkFilter(TOP());
            NEXT();
        op_coerce : {
            Traits* type = V::resolveRuntimeTypeName(f, interpU30(pc));
            *sp = V::coerceTo(f, TOP(), type);
            NEXT();
        }
        op_coerce_s:
            *sp = V::coerceS(f, TOP());
            NEXT();
        op_astype : {
            Traits* type = V::resolveRuntimeTypeName(f, interpU30(pc));
            Atom v = TOP();
            *sp = core->istype(v, type) ? v : kNullAtom;
            NEXT();
        }
        op_astypelate : {
            POP2(v, type);
            PUSH(core->istype(v, f.toplevel->toClassITraits(type)) ? v : kNullAtom);
            NEXT();
        }
        op_coerce_o : {
            if (TOP() == kUndefinedAtom) *sp = kNullAtom;
            NEXT();
        }
        op_negate:
            *sp = V::negate(f, TOP());
            NEXT();
        op_increment:
            *sp = V::step(f, TOP(), 1);
            NEXT();
        op_decrement:
            *sp = V::step(f, TOP(), -1);
            NEXT();
            // One handler each: loop counters step through here on every round.
#define ZVM_LOCAL_STEP(label, stepper, delta)                                                                          \
    label : {                                                                                                          \
        uint32_t index = interpU30(pc);                                                                                \
        f.checkLocal(index);                                                                                           \
        locals[index] = V::stepper(f, locals[index], delta);                                                           \
        NEXT();                                                                                                        \
    }
            ZVM_LOCAL_STEP(op_inclocal, step, 1)
            ZVM_LOCAL_STEP(op_declocal, step, -1)
            ZVM_LOCAL_STEP(op_inclocal_i, stepInt, 1)
            ZVM_LOCAL_STEP(op_declocal_i, stepInt, -1)
#undef ZVM_LOCAL_STEP
        op_typeof:
            *sp = V::typeOf(f, TOP());
            NEXT();
        op_not:
            *sp = V::toBoolean(TOP()) ? kFalseAtom : kTrueAtom;
            NEXT();
        op_bitnot:
            *sp = V::bitnot(f, TOP());
            NEXT();
        op_add : {
            POP2(a, b);
            PUSH(V::add(f, a, b));
            NEXT();
        }
        op_subtract : {
            POP2(a, b);
            PUSH(V::subtract(f, a, b));
            NEXT();
        }
        op_multiply : {
            POP2(a, b);
            PUSH(V::multiply(f, a, b));
            NEXT();
        }
        op_divide : {
            POP2(a, b);
            PUSH(V::divide(f, a, b));
            NEXT();
        }
        op_modulo : {
            POP2(a, b);
            PUSH(V::modulo(f, a, b));
            NEXT();
        }
        op_lshift:
        op_rshift:
        op_urshift:
        op_bitand:
        op_bitor:
        op_bitxor : {
            POP2(a, b);
            PUSH(V::bitwise(f, opcode, a, b));
            NEXT();
        }
        op_equals : {
            POP2(a, b);
            PUSH(V::looseEquals(f, a, b) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_strictequals : {
            POP2(a, b);
            PUSH(V::strictEquals(a, b) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_lessthan : {
            POP2(a, b);
            PUSH(V::lessThan(f, a, b) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_lessequals : {
            POP2(a, b);
            PUSH(V::lessEquals(f, a, b) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_greaterthan : {
            POP2(a, b);
            PUSH(V::greaterThan(f, a, b) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_greaterequals : {
            POP2(a, b);
            PUSH(V::greaterEquals(f, a, b) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_instanceof : {
            POP2(v, type);
            PUSH(f.toplevel->instanceOf(v, type));
            NEXT();
        }
        op_istype : {
            Traits* type = V::resolveRuntimeTypeName(f, interpU30(pc));
            *sp = core->istype(TOP(), type) ? kTrueAtom : kFalseAtom;
            NEXT();
        }
        op_istypelate : {
            POP2(v, type);
            PUSH(core->istype(v, f.toplevel->toClassITraits(type)) ? kTrueAtom : kFalseAtom);
            NEXT();
        }
        op_in : {
            POP2(name, obj);
            PUSH(f.toplevel->in(name, obj));
            NEXT();
        }
        op_increment_i:
            *sp = V::stepInt(f, TOP(), 1);
            NEXT();
        op_decrement_i:
            *sp = V::stepInt(f, TOP(), -1);
            NEXT();
        op_negate_i:
            *sp = V::negateInt(f, TOP());
            NEXT();
        op_add_i : {
            POP2(a, b);
            PUSH(V::addInt(f, a, b));
            NEXT();
        }
        op_subtract_i : {
            POP2(a, b);
            PUSH(V::subtractInt(f, a, b));
            NEXT();
        }
        op_multiply_i : {
            POP2(a, b);
            PUSH(V::multiplyInt(f, a, b));
            NEXT();
        }
        op_getlocal_0:
        op_getlocal_1:
        op_getlocal_2:
        op_getlocal_3 : {
            uint32_t index = opcode - kOp_getlocal_0;
            f.checkLocal(index);
            PUSH(locals[index]);
            NEXT();
        }
        op_setlocal_0:
        op_setlocal_1:
        op_setlocal_2:
        op_setlocal_3 : {
            uint32_t index = opcode - kOp_setlocal_0;
            f.checkLocal(index);
            locals[index] = TOP();
            --sp;
            NEXT();
        }
        op_debug : {
            // Skipped through the shared decoder, which knows the operand shapes of debug.
            const uint8_t* at = instr;
            uint32_t name, reg;
            int32_t unusedOffset;
            uint8_t kind;
            ZVM_INTERP_CHECK(readInstructionOperands(&at, f.codeEnd, &name, &unusedOffset, &reg, &kind),
                             "debug operands");
            pc = at;
            NEXT();
        }
        op_debugline:
            f.methodFrame.line = interpU30(pc);
            NEXT();
        op_debugfile:
            f.methodFrame.file = interpU30(pc);
            NEXT();
        op_bkptline:
            interpU30(pc);
            NEXT();
        op_invalid:
            noHandler(opcode);
        }
    }
#undef NEXT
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
    uint32_t codeLength = signature->codeLength();
    int32_t localCount = signature->localCount();
    int32_t maxScope =
        static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(signature->maxScope()), codeLength));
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
    if (f.pool->precomputedMultinames() == nullptr) f.pool->precomputeMultinames();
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
    // The scope and operand stacks are left as they are: verified code writes every entry before
    // reading it, and on-stack replacement takes only the live ones.
    for (int32_t i = filled; i < localCount; ++i) atoms[i] = kUndefinedAtom;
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
