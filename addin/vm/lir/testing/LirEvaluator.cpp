#include "vm/lir/testing/LirEvaluator.h"

#include "vm/lir/ConstantFolder.h"
#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirBackwardReader.h"

#include <ffi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

using Op = LirOpcode;

struct Fault {
    std::string what;
};

class Run {
public:
    Run(const LirChunkBuffer& buffer, const LirEvalInput& input)
        : m_input(input), m_code(LirBackwardReader::inWrittenOrder(buffer)) {
        for (size_t i = 0; i < m_code.size(); ++i) {
            m_index[m_code[i]] = i;
        }
        m_ranges = input.memory;
    }

    LirEvalResult execute() {
        LirEvalResult result;
        try {
            size_t pc = 0;
            while (true) {
                if (pc >= m_code.size()) {
                    throw Fault{"ran past the last instruction"};
                }
                if (++result.steps > m_input.stepLimit) {
                    throw Fault{"step limit"};
                }
                LirIns* ins = m_code[pc];
                size_t next = pc + 1;
                if (step(ins, next, result)) {
                    return result;
                }
                pc = next;
            }
        } catch (const Fault& fault) {
            result.outcome = LirEvalResult::kFault;
            result.fault = fault.what;
        }
        return result;
    }

private:
    const LirValue& value(const LirIns* ins) {
        auto found = m_values.find(ins);
        if (found == m_values.end()) {
            throw Fault{"operand without a value"};
        }
        return found->second;
    }
    int32_t i32(const LirIns* ins) { return value(ins).i32; }
    int64_t quad(const LirIns* ins) { return value(ins).quad; }
    double dbl(const LirIns* ins) { return value(ins).d; }
    float flt(const LirIns* ins) { return value(ins).f; }
    LirFloat4 f4(const LirIns* ins) { return value(ins).f4; }

    void set(const LirIns* ins, LirValue v) { m_values[ins] = v; }
    void setI32(const LirIns* ins, int32_t x) {
        LirValue v{};
        v.i32 = x;
        set(ins, v);
    }
    void setQuad(const LirIns* ins, int64_t x) {
        LirValue v{};
        v.quad = x;
        set(ins, v);
    }
    void setDouble(const LirIns* ins, double x) {
        LirValue v{};
        v.d = x;
        set(ins, v);
    }
    void setFloat(const LirIns* ins, float x) {
        LirValue v{};
        v.f = x;
        set(ins, v);
    }
    void setF4(const LirIns* ins, const LirFloat4& x) {
        LirValue v{};
        v.f4 = x;
        set(ins, v);
    }

    uint8_t* address(int64_t base, int32_t displacement, size_t size) {
        auto target = static_cast<uint64_t>(base) + static_cast<uint64_t>(static_cast<int64_t>(displacement));
        for (const LirMemoryRange& range : m_ranges) {
            auto start = reinterpret_cast<uintptr_t>(range.start);
            if (target >= start && target + size <= start + range.size && target + size >= target) {
                return reinterpret_cast<uint8_t*>(target);
            }
        }
        throw Fault{"access outside the unit's memory"};
    }

    size_t jumpTo(const LirIns* label) {
        auto found = m_index.find(label);
        if (label == nullptr || found == m_index.end() || label->opcode() != Op::Label) {
            throw Fault{"branch to something that is not a label of the unit"};
        }
        return found->second;
    }

    static size_t accessSize(Op op) {
        switch (op) {
        case Op::LoadI8:
        case Op::LoadU8:
        case Op::StoreI8: return 1;
        case Op::LoadI16:
        case Op::LoadU16:
        case Op::StoreI16: return 2;
        case Op::LoadI32:
        case Op::LoadFloat:
        case Op::LoadFloatAsDouble:
        case Op::StoreI32:
        case Op::StoreFloat:
        case Op::StoreDoubleAsFloat: return 4;
        case Op::LoadFloat4:
        case Op::StoreFloat4: return 16;
        default: return 8;
        }
    }

    void load(LirIns* ins) {
        Op op = ins->opcode();
        uint8_t* p = address(quad(ins->loadBase()), LirIns::accessDisplacement(ins->loadAccess()), accessSize(op));
        LirValue v{};
        switch (op) {
        case Op::LoadI8: {
            int8_t x;
            std::memcpy(&x, p, 1);
            v.i32 = x;
            break;
        }
        case Op::LoadU8: v.i32 = *p; break;
        case Op::LoadI16: {
            int16_t x;
            std::memcpy(&x, p, 2);
            v.i32 = x;
            break;
        }
        case Op::LoadU16: {
            uint16_t x;
            std::memcpy(&x, p, 2);
            v.i32 = x;
            break;
        }
        case Op::LoadFloatAsDouble: {
            float x;
            std::memcpy(&x, p, 4);
            v.d = x;
            break;
        }
        default: std::memcpy(v.bytes, p, accessSize(op)); break;
        }
        set(ins, v);
    }

    void store(LirIns* ins) {
        Op op = ins->opcode();
        uint8_t* p = address(quad(ins->storeBase()), LirIns::accessDisplacement(ins->storeAccess()), accessSize(op));
        const LirValue& v = value(ins->storeValue());
        if (op == Op::StoreDoubleAsFloat) {
            float x = static_cast<float>(v.d);
            std::memcpy(p, &x, 4);
        } else {
            std::memcpy(p, v.bytes, accessSize(op));
        }
    }

    static ffi_type* ffiType(uint32_t code) {
        switch (code) {
        case kHelperVoid: return &ffi_type_void;
        case kHelperI32: return &ffi_type_sint32;
        case kHelperU32: return &ffi_type_uint32;
        case kHelperQuad:
        case kHelperPointer: return &ffi_type_sint64;
        case kHelperDouble: return &ffi_type_double;
        case kHelperFloat: return &ffi_type_float;
        default: throw Fault{"float4 helper arguments are not supported"};
        }
    }

    void call(LirIns* ins) {
        const HelperSignature* signature = ins->callSignature();
        unsigned count = signature->argumentCount();
        LirIns* const* arguments = ins->callArguments();
        ffi_type* types[kHelperMaxArguments];
        LirValue values[kHelperMaxArguments];
        void* pointers[kHelperMaxArguments];
        const void* function = signature->function;
        unsigned first = 0;
        if (function == nullptr) {
            if (count == 0) {
                throw Fault{"indirect call without an entry point"};
            }
            function = reinterpret_cast<const void*>(quad(arguments[count - 1]));
            first = 1;
        }
        unsigned passed = 0;
        for (unsigned i = first; i < count; ++i) {
            types[passed] = ffiType(signature->argumentType(i));
            values[passed] = value(arguments[count - 1 - i]);
            pointers[passed] = &values[passed];
            ++passed;
        }
        ffi_cif cif;
        if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, passed, ffiType(signature->resultType()), types) != FFI_OK) {
            throw Fault{"libffi refused the signature"};
        }
        alignas(16) uint8_t result[16] = {};
        ffi_call(&cif, FFI_FN(function), result, pointers);
        LirValue v{};
        switch (signature->resultType()) {
        case kHelperVoid: return;
        case kHelperI32:
        case kHelperU32: {
            ffi_arg word;
            std::memcpy(&word, result, sizeof word);
            v.i32 = static_cast<int32_t>(word);
            break;
        }
        default: std::memcpy(v.bytes, result, 8); break;
        }
        set(ins, v);
    }

    static bool overflows(Op op, int64_t a, int64_t b, bool quadWidth, int64_t& result) {
        if (quadWidth) {
            return op == Op::AddQuadOrJump ? __builtin_add_overflow(a, b, &result)
                                           : __builtin_sub_overflow(a, b, &result);
        }
        int32_t r;
        bool over;
        switch (op) {
        case Op::AddI32OrExit:
        case Op::AddI32OrJump:
            over = __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r);
            break;
        case Op::SubI32OrExit:
        case Op::SubI32OrJump:
            over = __builtin_sub_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r);
            break;
        default: over = __builtin_mul_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r); break;
        }
        result = r;
        return over;
    }

    static float lane(const LirFloat4& v, unsigned i) { return v.lanes[i]; }

    // Executes one instruction; true when the unit ended.
    bool step(LirIns* ins, size_t& next, LirEvalResult& result) {
        Op op = ins->opcode();
        unsigned n = static_cast<uint8_t>(op);
        auto u32 = [this](const LirIns* x) { return static_cast<uint32_t>(i32(x)); };
        switch (op) {
        case Op::Start:
        case Op::RegisterFence:
        case Op::RegisterRelease:
        case Op::Label:
        case Op::Comment:
        case Op::NoteCodeAddress:
        case Op::ReportCodeAddress:
        case Op::ReportCodeAddressAlt:
        case Op::DomainAccessMark:
        case Op::KeepI32:
        case Op::KeepQuad:
        case Op::KeepDouble:
        case Op::KeepFloat:
        case Op::KeepFloat4: return false;
        case Op::Param: {
            const std::vector<int64_t>& source = ins->paramKind() == 0 ? m_input.params : m_input.savedRegisters;
            if (ins->paramIndex() >= source.size()) {
                throw Fault{"parameter not given"};
            }
            setQuad(ins, source[ins->paramIndex()]);
            return false;
        }
        case Op::StackAlloc: {
            size_t bytes = ins->payload() * 4;
            m_blocks.push_back(std::make_unique<uint8_t[]>(bytes == 0 ? 1 : bytes));
            std::memset(m_blocks.back().get(), 0, bytes == 0 ? 1 : bytes);
            m_ranges.push_back({m_blocks.back().get(), bytes});
            setQuad(ins, static_cast<int64_t>(reinterpret_cast<uintptr_t>(m_blocks.back().get())));
            return false;
        }
        case Op::RetI32:
        case Op::RetQuad:
        case Op::RetDouble:
        case Op::RetFloat:
        case Op::RetFloat4:
            result.outcome = LirEvalResult::kReturned;
            result.value = value(ins->operand(1));
            result.valueType = static_cast<uint32_t>(n - 7 + 1);
            return true;
        case Op::Jump: next = jumpTo(ins->operand(2)); return false;
        case Op::JumpIfTrue:
        case Op::JumpIfFalse:
            if ((i32(ins->operand(1)) != 0) == (op == Op::JumpIfTrue)) {
                next = jumpTo(ins->operand(2));
            }
            return false;
        case Op::CallStubIfSet:
            // The stub runs when the word is set and comes back after this call site.
            if (i32(ins->operand(1)) != 0) {
                m_stubReturns.push_back(next);
                next = jumpTo(ins->operand(2));
            }
            return false;
        case Op::ResumeAfterCallSite:
            if (m_stubReturns.empty()) {
                throw Fault{"ResumeAfterCallSite outside a stub"};
            }
            next = m_stubReturns.back();
            m_stubReturns.pop_back();
            return false;
        case Op::SaveAllRegisters:
        case Op::RestoreAllRegisters: return false;  // values are the evaluator's own: a stub cannot clobber them
        case Op::JumpTable: {
            uint32_t index = u32(ins->jumpTableIndex());
            if (index >= ins->jumpTableCount()) {
                throw Fault{"jump table index out of range"};
            }
            next = jumpTo(ins->jumpTableTargets()[index]);
            return false;
        }
        case Op::Exit:
            result.outcome = LirEvalResult::kExited;
            result.guard = ins->operand(2);
            return true;
        case Op::ExitIfTrue:
        case Op::ExitIfFalse:
            if ((i32(ins->operand(1)) != 0) == (op == Op::ExitIfTrue)) {
                result.outcome = LirEvalResult::kExited;
                result.guard = ins->operand(2);
                return true;
            }
            return false;
        case Op::ImmI32: setI32(ins, ins->immI32()); return false;
        case Op::ImmQuad: setQuad(ins, ins->immQuad()); return false;
        case Op::ImmDouble: setDouble(ins, ins->immDouble()); return false;
        case Op::ImmFloat: setFloat(ins, ins->immFloat()); return false;
        case Op::ImmFloat4: setF4(ins, ins->immFloat4()); return false;
        case Op::CallVoid:
        case Op::CallI32:
        case Op::CallQuad:
        case Op::CallDouble:
        case Op::CallFloat:
        case Op::CallFloat4: call(ins); return false;
        default: break;
        }
        if (lirIsLoad(op)) {
            load(ins);
            return false;
        }
        if (lirIsStore(op)) {
            store(ins);
            return false;
        }
        LirIns* a = lirLayout(op) == kLayoutOneOperand || lirLayout(op) == kLayoutTwoOperands ||
                            lirLayout(op) == kLayoutThreeOperands || lirLayout(op) == kLayoutFourOperands ||
                            lirLayout(op) == kLayoutSelector
                        ? ins->operand(1)
                        : nullptr;
        if (n >= 63 && n <= 67) {
            setI32(ins, lirCompareValues(op, i32(a), i32(ins->operand(2))));
            return false;
        }
        if (n >= 68 && n <= 71) {
            setI32(ins, lirCompareValues(op, u32(a), u32(ins->operand(2))));
            return false;
        }
        if (n >= 73 && n <= 77) {
            setI32(ins, lirCompareValues(op, quad(a), quad(ins->operand(2))));
            return false;
        }
        if (n >= 78 && n <= 81) {
            setI32(ins,
                   lirCompareValues(op, static_cast<uint64_t>(quad(a)), static_cast<uint64_t>(quad(ins->operand(2)))));
            return false;
        }
        if (n >= 83 && n <= 87) {
            setI32(ins, lirCompareValues(op, dbl(a), dbl(ins->operand(2))));
            return false;
        }
        if (n >= 89 && n <= 93) {
            setI32(ins, lirCompareValues(op, flt(a), flt(ins->operand(2))));
            return false;
        }
        switch (op) {
        case Op::EqFloat4: {
            LirFloat4 x = f4(a), y = f4(ins->operand(2));
            bool equal = true;
            for (unsigned i = 0; i < 4; ++i) {
                equal = equal && x.lanes[i] == y.lanes[i];
            }
            setI32(ins, equal);
            return false;
        }
        case Op::NegI32: setI32(ins, static_cast<int32_t>(0u - u32(a))); return false;
        case Op::AddI32: setI32(ins, static_cast<int32_t>(u32(a) + u32(ins->operand(2)))); return false;
        case Op::SubI32: setI32(ins, static_cast<int32_t>(u32(a) - u32(ins->operand(2)))); return false;
        case Op::MulI32: setI32(ins, static_cast<int32_t>(u32(a) * u32(ins->operand(2)))); return false;
        case Op::DivI32: {
            int32_t x = i32(a), y = i32(ins->operand(2));
            if (y == 0 || (x == INT32_MIN && y == -1)) {
                throw Fault{"integer division fault"};
            }
            setI32(ins, x / y);
            return false;
        }
        case Op::ModI32: {
            if (a->opcode() != Op::DivI32) {
                throw Fault{"ModI32 of something that is not a DivI32"};
            }
            int32_t x = i32(a->operand(1)), y = i32(a->operand(2));
            if (y == 0 || (x == INT32_MIN && y == -1)) {
                throw Fault{"integer division fault"};
            }
            setI32(ins, x % y);
            return false;
        }
        case Op::NotI32: setI32(ins, ~i32(a)); return false;
        case Op::AndI32: setI32(ins, i32(a) & i32(ins->operand(2))); return false;
        case Op::OrI32: setI32(ins, i32(a) | i32(ins->operand(2))); return false;
        case Op::XorI32: setI32(ins, i32(a) ^ i32(ins->operand(2))); return false;
        case Op::ShlI32: setI32(ins, static_cast<int32_t>(u32(a) << (u32(ins->operand(2)) & 31))); return false;
        case Op::SarI32: setI32(ins, i32(a) >> (u32(ins->operand(2)) & 31)); return false;
        case Op::ShrI32: setI32(ins, static_cast<int32_t>(u32(a) >> (u32(ins->operand(2)) & 31))); return false;
        case Op::AddQuad:
            setQuad(ins, static_cast<int64_t>(static_cast<uint64_t>(quad(a)) +
                                              static_cast<uint64_t>(quad(ins->operand(2)))));
            return false;
        case Op::SubQuad:
            setQuad(ins, static_cast<int64_t>(static_cast<uint64_t>(quad(a)) -
                                              static_cast<uint64_t>(quad(ins->operand(2)))));
            return false;
        case Op::AndQuad: setQuad(ins, quad(a) & quad(ins->operand(2))); return false;
        case Op::OrQuad: setQuad(ins, quad(a) | quad(ins->operand(2))); return false;
        case Op::XorQuad: setQuad(ins, quad(a) ^ quad(ins->operand(2))); return false;
        case Op::ShlQuad:
            setQuad(ins, static_cast<int64_t>(static_cast<uint64_t>(quad(a)) << (u32(ins->operand(2)) & 63)));
            return false;
        case Op::SarQuad: setQuad(ins, quad(a) >> (u32(ins->operand(2)) & 63)); return false;
        case Op::ShrQuad:
            setQuad(ins, static_cast<int64_t>(static_cast<uint64_t>(quad(a)) >> (u32(ins->operand(2)) & 63)));
            return false;
        case Op::NegDouble: setDouble(ins, -dbl(a)); return false;
        case Op::AddDouble: setDouble(ins, dbl(a) + dbl(ins->operand(2))); return false;
        case Op::SubDouble: setDouble(ins, dbl(a) - dbl(ins->operand(2))); return false;
        case Op::MulDouble: setDouble(ins, dbl(a) * dbl(ins->operand(2))); return false;
        case Op::DivDouble: setDouble(ins, dbl(a) / dbl(ins->operand(2))); return false;
        case Op::NegFloat: setFloat(ins, -flt(a)); return false;
        case Op::AddFloat: setFloat(ins, flt(a) + flt(ins->operand(2))); return false;
        case Op::SubFloat: setFloat(ins, flt(a) - flt(ins->operand(2))); return false;
        case Op::MulFloat: setFloat(ins, flt(a) * flt(ins->operand(2))); return false;
        case Op::DivFloat: setFloat(ins, flt(a) / flt(ins->operand(2))); return false;
        case Op::NegFloat4:
        case Op::AddFloat4:
        case Op::SubFloat4:
        case Op::MulFloat4:
        case Op::DivFloat4: {
            LirFloat4 x = f4(a);
            LirFloat4 y = op == Op::NegFloat4 ? x : f4(ins->operand(2));
            LirFloat4 r;
            for (unsigned i = 0; i < 4; ++i) {
                r.lanes[i] = op == Op::NegFloat4   ? -x.lanes[i]
                             : op == Op::AddFloat4 ? x.lanes[i] + y.lanes[i]
                             : op == Op::SubFloat4 ? x.lanes[i] - y.lanes[i]
                             : op == Op::MulFloat4 ? x.lanes[i] * y.lanes[i]
                                                   : x.lanes[i] / y.lanes[i];
            }
            setF4(ins, r);
            return false;
        }
        case Op::ChooseI32:
        case Op::ChooseQuad:
        case Op::ChooseDouble:
        case Op::ChooseFloat:
        case Op::ChooseFloat4: set(ins, value(i32(a) != 0 ? ins->operand(2) : ins->operand(3))); return false;
        case Op::I32ToQuad: setQuad(ins, i32(a)); return false;
        case Op::U32ToQuad: setQuad(ins, u32(a)); return false;
        case Op::QuadToI32: setI32(ins, static_cast<int32_t>(static_cast<uint32_t>(quad(a)))); return false;
        case Op::QuadToDouble: setDouble(ins, static_cast<double>(quad(a))); return false;
        case Op::I32ToDouble: setDouble(ins, i32(a)); return false;
        case Op::I32ToFloat: setFloat(ins, static_cast<float>(i32(a))); return false;
        case Op::U32ToDouble: setDouble(ins, u32(a)); return false;
        case Op::U32ToFloat: setFloat(ins, static_cast<float>(u32(a))); return false;
        case Op::FloatToDouble: setDouble(ins, flt(a)); return false;
        case Op::DoubleToFloat: setFloat(ins, static_cast<float>(dbl(a))); return false;
        case Op::DoubleToI32: setI32(ins, lirDoubleToI32(dbl(a))); return false;
        case Op::FloatToI32: setI32(ins, lirDoubleToI32(flt(a))); return false;
        case Op::FloatToFloat4: {
            float x = flt(a);
            setF4(ins, LirFloat4{{x, x, x, x}});
            return false;
        }
        case Op::MakeFloat4:
            setF4(ins, LirFloat4{{flt(a), flt(ins->operand(2)), flt(ins->operand(3)), flt(ins->operand(4))}});
            return false;
        case Op::Float4X:
        case Op::Float4Y:
        case Op::Float4Z:
        case Op::Float4W: setFloat(ins, lane(f4(a), n - 174)); return false;
        case Op::SwizzleFloat4: {
            LirFloat4 x = f4(a);
            uint8_t selector = ins->swizzleSelector();
            LirFloat4 r;
            for (unsigned i = 0; i < 4; ++i) {
                r.lanes[i] = x.lanes[(selector >> (2 * i)) & 3];
            }
            setF4(ins, r);
            return false;
        }
        case Op::DoubleBitsToQuad: {
            LirValue v = value(a);
            set(ins, v);
            return false;
        }
        case Op::QuadBitsToDouble: {
            LirValue v = value(a);
            set(ins, v);
            return false;
        }
        case Op::AddI32OrExit:
        case Op::SubI32OrExit:
        case Op::MulI32OrExit:
        case Op::AddI32OrJump:
        case Op::SubI32OrJump:
        case Op::MulI32OrJump:
        case Op::AddQuadOrJump:
        case Op::SubQuadOrJump: {
            bool quadWidth = op == Op::AddQuadOrJump || op == Op::SubQuadOrJump;
            int64_t r = 0;
            bool over = quadWidth ? overflows(op, quad(a), quad(ins->operand(2)), true, r)
                                  : overflows(op, i32(a), i32(ins->operand(2)), false, r);
            if (quadWidth) {
                setQuad(ins, r);
            } else {
                setI32(ins, static_cast<int32_t>(r));
            }
            if (over) {
                if (op <= Op::MulI32OrExit) {
                    result.outcome = LirEvalResult::kExited;
                    result.guard = ins->operand(3);
                    return true;
                }
                next = jumpTo(ins->operand(3));
            }
            return false;
        }
        default: throw Fault{std::string("no evaluation for ") + lirOpcodeName(op)};
        }
    }

    const LirEvalInput& m_input;
    std::vector<LirIns*> m_code;
    std::vector<size_t> m_stubReturns;  // where each running stub resumes
    std::unordered_map<const LirIns*, size_t> m_index;
    std::unordered_map<const LirIns*, LirValue> m_values;
    std::vector<LirMemoryRange> m_ranges;
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
};

}  // namespace

LirEvalResult LirEvaluator::run(const LirChunkBuffer& buffer, const LirEvalInput& input) {
    Run run(buffer, input);
    return run.execute();
}
