// Calls, returns, branches, jump tables, exits and the call-site stubs.
#include "vm/x64/NativeAssembler.h"

#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirGuardRecord.h"

#include <cstring>

using namespace x64;
using L = LirOpcode;

namespace {

const int kArgRegs[6] = {rdi, rsi, rdx, rcx, r8, r9};
const int kSavedRegs[5] = {rbx, r12, r13, r14, r15};

bool isFloatingCompare(L op) { return op >= L::EqDouble && op <= L::GeFloat; }
bool isFloatingEq(L op) { return op == L::EqDouble || op == L::EqFloat; }

}  // namespace

int NativeAssembler::emitCondBranch(L compare, bool onTrue, const uint8_t* target, uint8_t** sites) {
    Cond cc = conditionOf(compare);
    if (!isFloatingCompare(compare)) {
        uint8_t* site = emitBranch(onTrue ? cc : invert(cc), target);
        if (site != nullptr) {
            sites[0] = site;
            return 1;
        }
        return 0;
    }
    bool near = target != nullptr && !farBranchesOnly &&
                X64Emitter::fitsIn32(X64Emitter::distance(target, m_pos) - 64) &&
                X64Emitter::fitsIn32(X64Emitter::distance(target, m_pos) + 64);
    if (!isFloatingEq(compare)) {
        Cond taken = onTrue ? cc : invert(cc);
        if (near && emitBranch32(taken, target)) {
            return 0;
        }
        ensureRoom(22);
        sites[0] = emitAbsoluteJump(target);
        emitShortBranch(invert(taken), 14);
        return 1;
    }
    if (near) {
        ensureRoom(16);
        if (onTrue) {
            // Unordered sets ZF too: the parity flag keeps a NaN from taking the branch.
            emitBranch32(kE, target);
            emitShortBranch(kP, 6);
        } else {
            emitBranch32(kP, target);
            emitBranch32(kNE, target);
        }
        return 0;
    }
    if (onTrue) {
        ensureRoom(28);
        sites[0] = emitAbsoluteJump(target);
        emitShortBranch(kNE, 14);
        emitShortBranch(kP, 16);
        return 1;
    }
    ensureRoom(38);
    sites[1] = emitAbsoluteJump(target);
    emitShortBranch(kNP, 14);
    sites[0] = emitAbsoluteJump(target);
    emitShortBranch(kE, 14);
    return 2;
}

void NativeAssembler::branchToLabel(L compare, bool onTrue, LirIns* label, bool overflow) {
    LabelSnapshot* s = snapshotOf(label);
    uint8_t* sites[2];
    int count;
    auto branch = [&](const uint8_t* target) {
        if (!overflow) {
            return emitCondBranch(compare, onTrue, target, sites);
        }
        sites[0] = emitBranch(kO, target);
        return sites[0] != nullptr ? 1 : 0;
    };
    if (s != nullptr && s->address != nullptr) {
        alignToSnapshot(*s);
        count = branch(s->address);
    } else {
        pinKeptValues(0);
        if (s != nullptr) {
            matchSnapshot(*s);
        } else {
            reserveLoopLiveIns(m_current, label);
            evictAll();
            recordSnapshot(label, nullptr);
        }
        count = branch(nullptr);
    }
    for (int i = 0; i < count; ++i) {
        m_fixups.put(m_tables, sites[i], label);
    }
}

void NativeAssembler::genJump(LirIns* ins, LirIns* label) {
    forgetAll();
    LabelSnapshot* s = snapshotOf(label);
    if (s != nullptr && s->address != nullptr) {
        alignToSnapshot(*s);
        emitJump(s->address);
        return;
    }
    pinKeptValues(0);
    if (s != nullptr) {
        matchSnapshot(*s);
    } else {
        reserveLoopLiveIns(ins, label);
        recordSnapshot(label, nullptr);
    }
    uint8_t* site = emitPatchableJump();
    m_fixups.put(m_tables, site, label);
}

void NativeAssembler::genCondBranch(LirIns* ins, LirIns* cond, bool onTrue, LirIns* label) {
    if (cond->opcode() == L::ImmI32) {
        if ((cond->immI32() != 0) == onTrue) {
            genJump(ins, label);
        }
        return;
    }
    branchToLabel(cond->opcode(), onTrue, label);
    genCompare(cond, 0);
}

void NativeAssembler::genOverflow(LirIns* ins) {
    L op = ins->opcode();
    if (op <= L::MulI32OrExit) {
        uint8_t* stub = generateExitStub(ins->operand(3));
        emitBranch(kO, stub);
    } else {
        branchToLabel(op, true, ins->operand(3), true);
    }
    genBinaryInt(ins);
}

void NativeAssembler::genJumpTable(LirIns* ins) {
    forgetAll();
    uint32_t count = ins->jumpTableCount();
    LirIns** targets = ins->jumpTableTargets();
    bool anyNew = false;
    for (uint32_t i = count; i-- > 0;) {
        LabelSnapshot* s = snapshotOf(targets[i]);
        if (s != nullptr) {
            alignToSnapshot(*s);
        } else {
            reserveLoopLiveIns(ins, targets[i]);
            anyNew = true;
        }
    }
    int x = registerFor(ins->jumpTableIndex(), kGeneralMask & ~bit(r12));
    if (anyNew) {
        pinKeptValues(bit(x));
        for (uint32_t i = 0; i < count; ++i) {
            if (snapshotOf(targets[i]) == nullptr) {
                recordSnapshot(targets[i], nullptr, bit(x));
            }
        }
    }
    auto* table = static_cast<uint8_t**>(m_data.alloc(8 * (count == 0 ? 1 : count)));
    std::memset(table, 0, 8 * (count == 0 ? 1 : count));
    m_fixups.put(m_tables, table, ins);
    auto address = reinterpret_cast<intptr_t>(table);
    if (X64Emitter::fitsIn32(address)) {
        emitIndexed8(op1(0xFF), 4, kNoReg, x, static_cast<int32_t>(address));
    } else {
        int t = tempRegister(kGeneralMask & ~bit(x) & ~bit(r13));
        emitIndexed8(op1(0xFF), 4, t, x, 0);
        emitConstQuad(t, address, true, false, kNoReg);
    }
}

void NativeAssembler::bindParamsForExit() {
    LirChunkBuffer* buffer = m_unit->buffer;
    for (unsigned i = 0; i < LirChunkBuffer::kSavedRegisterParams; ++i) {
        if (buffer->savedRegisterParams[i] != nullptr) {
            registerForExactly(buffer->savedRegisterParams[i], kSavedRegs[i]);
        }
    }
    for (LirIns* param : buffer->ordinaryParams) {
        if (param != nullptr && param->paramIndex() < 6) {
            registerForExactly(param, kArgRegs[param->paramIndex()]);
        }
    }
}

uint8_t* NativeAssembler::generateExitStub(const void* guard) {
    LabelSnapshot s;
    s.state = m_regs;
    s.address = nullptr;
    uint8_t* mainStart = m_blockStart;
    uint8_t* mainPos = m_pos;
    if (m_exitStart == nullptr) {
        m_code.alloc(m_config.blockBytes, m_exitStart, m_exitEnd);
        m_exitPos = m_exitEnd;
    }
    setBuffer(m_exitStart, m_exitPos);
    m_inExit = true;

    forgetAll();
    auto* record = static_cast<LirGuardRecord*>(const_cast<void*>(guard));
    const uint8_t* target = record->exit != nullptr ? record->exit->targetCode : nullptr;
    static const uint8_t kMovRspRbp[3] = {0x48, 0x8B, 0xE5};
    if (target != nullptr) {
        emitJump(target);
        emitRaw(kMovRspRbp, 3);
        emitConstQuad(rax, 0, false, false, kNoReg);
    } else {
        if (m_sharedExitTail == nullptr) {
            static const uint8_t kTail[2] = {0x5D, 0xC3};  // pop rbp; ret
            emitRaw(kTail, 2);
            m_sharedExitTail = m_pos;
        }
        record->exitJump = emitRedirectableJump(m_sharedExitTail);
        emitRaw(kMovRspRbp, 3);
        emitConstQuad(rax, static_cast<int64_t>(reinterpret_cast<uintptr_t>(guard)), false, false, kNoReg);
    }
    bindParamsForExit();
    matchSnapshot(s);
    uint8_t* stub = m_pos;

    m_exitPos = m_pos;
    m_inExit = false;
    // The main block may have been pushed meanwhile only by its own emits, never by the stub's.
    setBuffer(mainStart, mainPos);
    return stub;
}

void NativeAssembler::genExit(LirIns* ins) {
    L op = ins->opcode();
    LirIns* cond = ins->operand(1);
    const void* guard = ins->operand(2);
    bool unconditional = op == L::Exit;
    if (!unconditional && cond->opcode() == L::ImmI32) {
        if ((cond->immI32() != 0) != (op == L::ExitIfTrue)) {
            return;
        }
        unconditional = true;
    }
    if (unconditional) {
        // Nothing below flows on: the stub starts from an empty state.
        forgetAll();
        emitJump(generateExitStub(guard));
        return;
    }
    uint8_t* stub = generateExitStub(guard);
    uint8_t* sites[2];
    int count = emitCondBranch(cond->opcode(), op == L::ExitIfTrue, stub, sites);
    (void)count;  // the stub's address is known: no patch sites
    genCompare(cond, 0);
}

void NativeAssembler::genCall(LirIns* ins) {
    const HelperSignature* sig = ins->callSignature();
    LirIns* const* args = ins->callArguments();
    unsigned n = sig->argumentCount();
    bool indirect = reinterpret_cast<uintptr_t>(sig->function) < 256;
    L op = ins->opcode();
    int result = op == L::CallVoid ? kNoReg : (op == L::CallI32 || op == L::CallQuad) ? rax : xmm0;
    if (result != kNoReg) {
        resultRegister(ins, bit(result));
    }
    clearScratchForCall(result == kNoReg ? 0 : bit(result));
    if (indirect) {
        emitTemplate(op1(0xFF), 2, rax);
    } else {
        emitCall(sig->function);
    }
    if (result != kNoReg) {
        releaseValue(ins);
    }
    unsigned nextInt = 0;
    unsigned nextFloat = 0;
    int32_t stackOffset = 0;
    for (unsigned i = 0; i < n; ++i) {
        LirIns* value = args[n - 1 - i];
        remember(value);
        if (indirect && i == 0) {
            registerForExactly(value, rax);
            continue;
        }
        uint32_t code = sig->argumentType(i);
        bool intClass = code >= 1 && code <= 3;
        bool floatClass = code >= 4 && code <= 6;
        if (intClass && nextInt < 6) {
            int reg = kArgRegs[nextInt++];
            if (value->opcode() == L::ImmI32 && code != 3) {
                int64_t v = code == 1 ? static_cast<int64_t>(value->immI32())
                                      : static_cast<int64_t>(static_cast<uint32_t>(value->immI32()));
                // The blinding temporary must not be an argument register: another argument
                // may already be placed there when this one is made.
                uint32_t argumentRegisters = 0;
                for (int r : kArgRegs) argumentRegisters |= bit(r);
                int temp = X64Emitter::quadNeedsTemp(v, value->isUntrusted())
                               ? tempRegister(kGeneralMask & ~argumentRegisters & ~bit(rax))
                               : kNoReg;
                emitConstQuad(reg, v, true, value->isUntrusted(), temp);
                continue;
            }
            if (code == 1) {
                emitTemplate(op1(0x63, true), reg, reg);
            } else if (code == 2) {
                mov32(reg, reg);
            }
            registerForExactly(value, reg);
            continue;
        }
        if (floatClass && nextFloat < 8) {
            registerForExactly(value, xmm0 + static_cast<int>(nextFloat++));
            continue;
        }
        int32_t offset = stackOffset;
        stackOffset += 8;
        if (intClass) {
            int r = registerFor(value, kGeneralMask & ~bit(rax));
            emitMemory(op1(0x89, true), r, offset, rsp);
            if (code == 1) {
                emitTemplate(op1(0x63, true), r, r);
            } else if (code == 2) {
                mov32(r, r);
            }
        } else if (code == 4 || code == 5) {
            int r = registerFor(value, kVectorMask);
            emitMemory(op2(0x0F, 0x11, false, code == 4 ? 0xF2 : 0xF3), r, offset, rsp);
        } else if (code == 6) {
            int t = tempRegister(kGeneralMask & ~bit(rax));
            emitMemory(op1(0x89, true), t, offset, rsp);
            if (value->opcode() == L::ImmFloat4) {
                emitConstQuad(t, static_cast<int64_t>(reinterpret_cast<uintptr_t>(float4Copy(value->immFloat4()))),
                              true, false, kNoReg);
            } else {
                emitMemory(op1(0x8D, true), t, slotDisplacement(value), rbp);
            }
        }
    }
    if (stackOffset > m_outgoingBytes) {
        m_outgoingBytes = stackOffset;
    }
}

void NativeAssembler::genReturn(LirIns* ins) {
    static const uint8_t kReturn[5] = {0x48, 0x8B, 0xE5, 0x5D, 0xC3};  // mov rsp, rbp; pop rbp; ret
    emitRaw(kReturn, sizeof kReturn);
    forgetAll();
    LirChunkBuffer* buffer = m_unit->buffer;
    for (unsigned i = 0; i < LirChunkBuffer::kSavedRegisterParams; ++i) {
        if (buffer->savedRegisterParams[i] != nullptr) {
            registerForExactly(buffer->savedRegisterParams[i], kSavedRegs[i]);
        }
    }
    L op = ins->opcode();
    registerForExactly(ins->operand(1), op == L::RetI32 || op == L::RetQuad ? rax : xmm0);
}

void NativeAssembler::genCallStubIfSet(LirIns* ins) {
    LabelSnapshot* s = snapshotOf(ins->operand(2));
    if (s == nullptr || s->address == nullptr) {
        setError(kErrorUndefinedLabel);
        return;
    }
    alignToSnapshot(*s);
    int r = registerFor(ins->operand(1), kGeneralMask);
    ensureRoom(37);
    static const uint8_t kAddRsp16[4] = {0x48, 0x83, 0xC4, 0x10};
    static const uint8_t kJeOverJump[2] = {0x74, 0x0E};
    static const uint8_t kCallNext[5] = {0xE8, 0, 0, 0, 0};
    static const uint8_t kSubRsp8[4] = {0x48, 0x83, 0xEC, 0x08};
    emitRaw(kAddRsp16, sizeof kAddRsp16);
    emitAbsoluteJump(s->address);
    emitRaw(kJeOverJump, sizeof kJeOverJump);
    emitRaw(kCallNext, sizeof kCallNext);
    emitWithImm8(op1(0x83, true), 7, r, 0);
    emitRaw(kSubRsp8, sizeof kSubRsp8);
}

void NativeAssembler::genSaveRestore(bool save) {
    static const int kOrder[16] = {rax, rcx, rdx, rbx, rbx, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15};
    if (save) {
        // Written last first: the sub runs after the sixteen pushes.
        emitWithImm32(op1(0x81, true), 5, rsp, 32);
        for (int i = 15; i >= 0; --i) {
            emitTemplate(op1(0x50), kOrder[i], kNoReg);
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            emitTemplate(op1(0x58), kOrder[i], kNoReg);
        }
        emitWithImm32(op1(0x81, true), 0, rsp, 32);
    }
}
