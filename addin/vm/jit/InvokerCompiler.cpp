#include "vm/jit/InvokerCompiler.h"

#include "vm/core/Atom.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/jit/JitCompiler.h"
#include "vm/lir/HelperSignature.h"
#include "vm/lir/IrHelper.h"

namespace {

using Op = LirOpcode;

constexpr int64_t kTagMask = 7;
constexpr int32_t kTagBits = 3;
constexpr int64_t kUnreachedResult = 0;

// The slow paths: what the generic invoker does for an atom of another kind. Script errors leave
// them by long jump, through the thunk.
int32_t toBoolean(Atom atom) { return ZvmCore::boolean(atom) ? 1 : 0; }
int32_t toInt32(ZvmCore* core, Atom atom) { return core->integer(atom); }
double toNumber(ZvmCore* core, Atom atom) { return core->number(atom); }
uint64_t toStringPointer(ZvmCore* core, Atom atom) {
    if (atomIsNull(atom) || atom == kUndefinedAtom) return 0;
    return reinterpret_cast<uint64_t>(core->string(atom));
}
// Namespaces and object types: the type check, then the pointer without its tag (TypeError 1034).
uint64_t coerceObject(MethodBinding* binding, Atom atom, Traits* type) {
    return ArgumentCoercion::coerceToNative(binding->toplevel(), atom, type);
}
uint64_t receiverToNative(Atom atom, Traits* type) { return ArgumentCoercion::receiverToNative(atom, type); }
Atom numberToAtom(ZvmCore* core, double value) { return core->doubleToAtom(value); }
void argumentCountError(MethodBinding* binding, int32_t argc) { binding->throwArgumentCountError(argc); }

const HelperSignature kToBoolean = HelperSignature::impure(&toBoolean);
const HelperSignature kToInt32 = HelperSignature::impure(&toInt32);
const HelperSignature kToNumber = HelperSignature::impure(&toNumber);
const HelperSignature kToString = HelperSignature::impure(&toStringPointer);
const HelperSignature kCoerceObject = HelperSignature::impure(&coerceObject);
const HelperSignature kReceiverToNative = HelperSignature::pure(&receiverToNative);
const HelperSignature kNumberToAtom = HelperSignature::impure(&numberToAtom);
const HelperSignature kArgumentCountError = HelperSignature::impure(&argumentCountError);

BuiltinType codeOf(const Traits* type) { return type != nullptr ? type->builtinType() : kBuiltinAny; }

bool keepsAtom(BuiltinType code) { return code == kBuiltinAny || code == kBuiltinObject || code == kBuiltinVoid; }

}  // namespace

// The descriptor table's rows of the invoker thunks' helpers.
HELPER_ROWS(invokerHelperRows, HELPER_ROW(kToBoolean, toBoolean), HELPER_ROW(kToInt32, toInt32),
            HELPER_ROW(kToNumber, toNumber), HELPER_ROW(kToString, toStringPointer),
            HELPER_ROW(kCoerceObject, coerceObject), HELPER_ROW(kReceiverToNative, receiverToNative),
            HELPER_ROW(kNumberToAtom, numberToAtom), HELPER_ROW(kArgumentCountError, argumentCountError))

InvokerCompiler::InvokerCompiler(JitCompiler* jit, ZvmCore* core, MethodInfo* method, MethodSignature* signature)
    : m_jit(jit), m_core(core), m_method(method), m_signature(signature),
      // Thunks are never hardened: the three hardening bits are off for them.
      m_config(LirConfig::fromJitFlags(core->vmConfig().jitFlags & ~static_cast<uint32_t>(VmConfig::kJitHardening))),
      m_buffer(m_arena), m_recorder(m_buffer, &m_config) {
    m_config.redundancyFilter = false;
    IrHelper(m_recorder).emitPrologueParams();
}

bool InvokerCompiler::qualifies(MethodInfo*, MethodSignature*) { return true; }

LirIns* InvokerCompiler::load(int32_t i) {
    return m_recorder.putLoad(Op::LoadQuad, m_argv, 8 * i, kRegionOther, kLoadNormal);
}

void InvokerCompiler::storeSlot(int32_t i, LirIns* value) {
    m_recorder.putTypedStore(value, m_argv, 8 * i, kRegionOther);
}

LirIns* InvokerCompiler::hasTag(LirIns* value, int64_t tag) {
    return m_recorder.put2(Op::EqQuad, m_recorder.put2(Op::AndQuad, value, immQ(kTagMask)), immQ(tag));
}

MethodInfo::Invoker InvokerCompiler::compile() {
    m_binding = m_recorder.putParam(0, 0);
    m_argc = m_recorder.put1(Op::QuadToI32, m_recorder.putParam(1, 0));
    m_argv = m_recorder.putParam(2, 0);
    m_coreImm = immQ(reinterpret_cast<int64_t>(m_core));
    emitCountCheck();
    convertReceiver();
    const int32_t params = m_signature->paramCount();
    const int32_t required = m_signature->requiredParamCount();
    for (int32_t i = 1; i <= required; ++i) convertArgument(i);
    if (params > required) {
        // Each missing optional argument skips the conversions of the rest.
        LirIns** skips = m_temp.allocArray<LirIns*>(static_cast<size_t>(params - required));
        for (int32_t i = required + 1; i <= params; ++i) {
            skips[i - required - 1] = branch(Op::JumpIfTrue, m_recorder.put2(Op::LtI32, m_argc, imm(i)));
            convertArgument(i);
        }
        LirIns* done = label();
        for (int32_t k = 0; k < params - required; ++k) skips[k]->setOperand(2, done);
    }
    LirIns* result = box(callEntry());
    m_recorder.put1(Op::KeepQuad, m_binding);
    m_recorder.put1(Op::RetQuad, result);
    if (m_countErrors[0] != nullptr) {
        LirIns* error = label();
        for (LirIns* pending : m_countErrors) {
            if (pending != nullptr) pending->setOperand(2, error);
        }
        IrHelper(m_recorder).callHelper(&kArgumentCountError, m_binding, m_argc);
        // Not reached: the helper throws.
        m_recorder.put1(Op::RetQuad, immQ(kUnreachedResult));
    }
    const uint8_t* code = m_jit->assemble(m_method, m_buffer, false);
    return code != nullptr ? reinterpret_cast<MethodInfo::Invoker>(const_cast<uint8_t*>(code)) : nullptr;
}

void InvokerCompiler::emitCountCheck() {
    const int32_t params = m_signature->paramCount();
    const int32_t required = m_signature->requiredParamCount();
    const bool extra = m_signature->allowExtraArgs();
    int pending = 0;
    if (required == params && !extra) {
        m_countErrors[pending++] = branch(Op::JumpIfFalse, m_recorder.put2(Op::EqI32, m_argc, imm(params)));
        return;
    }
    if (!extra) m_countErrors[pending++] = branch(Op::JumpIfTrue, m_recorder.put2(Op::GtI32, m_argc, imm(params)));
    if (required > 0)
        m_countErrors[pending++] = branch(Op::JumpIfTrue, m_recorder.put2(Op::LtI32, m_argc, imm(required)));
}

void InvokerCompiler::convertReceiver() {
    Traits* type = m_signature->paramTraits(0);
    const BuiltinType code = codeOf(type);
    if (keepsAtom(code)) return;  // the slot already holds what the callee takes
    LirIns* atom = load(0);
    LirIns* word;
    if (code == kBuiltinBoolean || code == kBuiltinInt || code == kBuiltinUint || code == kBuiltinNumber) {
        word = IrHelper(m_recorder).callHelper(&kReceiverToNative, atom, immQ(reinterpret_cast<int64_t>(type)));
    } else {
        // An object receiver: the pointer without its tag (null atoms give 0).
        word = m_recorder.put2(Op::AndQuad, atom, immQ(~kTagMask));
    }
    storeSlot(0, word);
}

void InvokerCompiler::convertArgument(int32_t i) {
    Traits* type = m_signature->paramTraits(i);
    const BuiltinType code = codeOf(type);
    if (code == kBuiltinAny) return;  // untyped: the atom itself, already in place
    IrHelper helper(m_recorder);
    LirIns* atom = load(i);
    switch (code) {
    case kBuiltinBoolean:
    case kBuiltinInt:
    case kBuiltinUint: {
        const bool isBoolean = code == kBuiltinBoolean;
        LirIns* slow = branch(Op::JumpIfFalse, hasTag(atom, isBoolean ? kBooleanType : kIntegerType));
        LirIns* value = m_recorder.put1(Op::QuadToI32, m_recorder.put2(Op::SarQuad, atom, imm(kTagBits)));
        storeSlot(i, m_recorder.put1(code == kBuiltinInt ? Op::I32ToQuad : Op::U32ToQuad, value));
        LirIns* joined = branch(Op::Jump, nullptr);
        slow->setOperand(2, label());
        LirIns* converted =
            isBoolean ? helper.callHelper(&kToBoolean, atom) : helper.callHelper(&kToInt32, m_coreImm, atom);
        storeSlot(i, m_recorder.put1(code == kBuiltinInt ? Op::I32ToQuad : Op::U32ToQuad, converted));
        joined->setOperand(2, label());
        return;
    }
    case kBuiltinNumber: storeSlot(i, helper.callHelper(&kToNumber, m_coreImm, atom)); return;
    case kBuiltinObject:
        storeSlot(i, m_recorder.putChoose(m_recorder.put2(Op::EqQuad, atom, immQ(kUndefinedAtom)), immQ(kNullAtom),
                                          atom, true));
        return;
    case kBuiltinString: storeSlot(i, helper.callHelper(&kToString, m_coreImm, atom)); return;
    case kBuiltinNull:
    case kBuiltinVoid: storeSlot(i, immQ(0)); return;
    default:
        // Namespaces and object types: checked, then the untagged pointer.
        storeSlot(i, helper.callHelper(&kCoerceObject, m_binding, atom, immQ(reinterpret_cast<int64_t>(type))));
        return;
    }
}

LirIns* InvokerCompiler::callEntry() {
    const BuiltinType code = codeOf(m_signature->returnTraits());
    auto* descriptor = static_cast<HelperSignature*>(m_arena.alloc(sizeof(HelperSignature)));
    descriptor->function = reinterpret_cast<const void*>(m_method->nativeEntry());
    descriptor->storeRegions = kRegionAny;
    if (code == kBuiltinBoolean || code == kBuiltinInt || code == kBuiltinUint) {
        descriptor->word =
            kHelperSignatureWord<false, kHelperConventionDefault, int32_t, MethodBinding*, int32_t, Atom*>;
    } else if (code == kBuiltinNumber) {
        descriptor->word =
            kHelperSignatureWord<false, kHelperConventionDefault, double, MethodBinding*, int32_t, Atom*>;
    } else {
        descriptor->word =
            kHelperSignatureWord<false, kHelperConventionDefault, uint64_t, MethodBinding*, int32_t, Atom*>;
    }
    LirIns* result = IrHelper(m_recorder).callHelper(descriptor, m_binding, m_argc, m_argv);
    IrHelper(m_recorder).keepAlive(m_argv);
    return result;
}

LirIns* InvokerCompiler::box(LirIns* result) {
    const BuiltinType code = codeOf(m_signature->returnTraits());
    auto tagged = [&](LirIns* word, int64_t tag) { return m_recorder.put2(Op::OrQuad, word, immQ(tag)); };
    switch (code) {
    case kBuiltinAny:
    case kBuiltinObject:
    case kBuiltinVoid: return result;
    case kBuiltinBoolean:
        return m_recorder.putChoose(m_recorder.put2(Op::EqI32, result, imm(0)), immQ(kFalseAtom), immQ(kTrueAtom),
                                    true);
    case kBuiltinInt:
    case kBuiltinUint: {
        LirIns* wide = m_recorder.put1(code == kBuiltinInt ? Op::I32ToQuad : Op::U32ToQuad, result);
        return tagged(m_recorder.put2(Op::ShlQuad, wide, imm(kTagBits)), kIntegerType);
    }
    case kBuiltinNumber: return IrHelper(m_recorder).callHelper(&kNumberToAtom, m_coreImm, result);
    case kBuiltinString: return tagged(result, kStringType);
    case kBuiltinNamespace: return tagged(result, kNamespaceType);
    default:
        // Objects: a null pointer is the null atom.
        return m_recorder.putChoose(m_recorder.put2(Op::EqQuad, result, immQ(0)), immQ(kNullAtom),
                                    tagged(result, kObjectType), true);
    }
}
