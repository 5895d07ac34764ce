// The assembler on hand-built units: results against the LIR evaluator, the walk's rules, the
// allocator's choices and the literal encodings of the emitter.
#include "UnitFixture.h"

#include "vm/lir/LirGuardRecord.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstring>

// Calls entry(argument) with rbx and r12-r15 set to known values; true when they come back
// unchanged. The result goes to *result.
extern "C" bool zvmx64CallKeepingSaved(const uint8_t* entry, int64_t argument, int64_t* result);
asm(R"(
    .text
    .globl zvmx64CallKeepingSaved
    .type zvmx64CallKeepingSaved, @function
zvmx64CallKeepingSaved:
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    pushq %rdx
    subq $8, %rsp
    movq %rdi, %rax
    movq %rsi, %rdi
    movabsq $0x1111111111111111, %rbx
    movabsq $0x1212121212121212, %r12
    movabsq $0x1313131313131313, %r13
    movabsq $0x1414141414141414, %r14
    movabsq $0x1515151515151515, %r15
    call *%rax
    addq $8, %rsp
    popq %rdx
    movq %rax, (%rdx)
    xorl %eax, %eax
    movabsq $0x1111111111111111, %r11
    cmpq %r11, %rbx
    jne 1f
    movabsq $0x1212121212121212, %r11
    cmpq %r11, %r12
    jne 1f
    movabsq $0x1313131313131313, %r11
    cmpq %r11, %r13
    jne 1f
    movabsq $0x1414141414141414, %r11
    cmpq %r11, %r14
    jne 1f
    movabsq $0x1515151515151515, %r11
    cmpq %r11, %r15
    jne 1f
    movl $1, %eax
1:
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    ret
    .size zvmx64CallKeepingSaved, .-zvmx64CallKeepingSaved
)");

namespace {

using L = LirOpcode;
using namespace x64;

std::vector<uint8_t> bytesOf(const std::function<void(X64Emitter&)>& emit, X64Emitter* emitter = nullptr) {
    static uint8_t buffer[256];
    X64Emitter local;
    X64Emitter& e = emitter != nullptr ? *emitter : local;
    e.setBuffer(buffer, buffer + sizeof buffer);
    emit(e);
    return std::vector<uint8_t>(e.position(), buffer + sizeof buffer);
}

using Bytes = std::vector<uint8_t>;

TEST(X64EmitterTest, LiteralEncodings) {
    EXPECT_EQ((Bytes{0x8B, 0xC1}), bytesOf([](X64Emitter& e) { e.mov32(rax, rcx); }));
    EXPECT_EQ((Bytes{0x44, 0x8B, 0xC1}), bytesOf([](X64Emitter& e) { e.mov32(r8, rcx); }));
    EXPECT_EQ((Bytes{0x8B, 0x45, 0xF8}), bytesOf([](X64Emitter& e) { e.emitMemory(op1(0x8B), rax, -8, rbp); }));
    EXPECT_EQ((Bytes{0x8B, 0x85, 0x38, 0xFF, 0xFF, 0xFF}),
              bytesOf([](X64Emitter& e) { e.emitMemory(op1(0x8B), rax, -200, rbp); }));
    // Flags that must survive rule out the xor form.
    EXPECT_EQ((Bytes{0xB9, 0, 0, 0, 0}), bytesOf([](X64Emitter& e) { e.emitConstI32(rcx, 0, false, false); }));
    EXPECT_EQ((Bytes{0x33, 0xC9}), bytesOf([](X64Emitter& e) { e.emitConstI32(rcx, 0, true, false); }));
}

TEST(X64EmitterTest, UntrustedConstantsOutsideAByteAreBlinded) {
    X64Emitter e;
    e.blindKey = 0x5A5A1234;
    EXPECT_EQ((Bytes{0xB8, 100, 0, 0, 0}), bytesOf([](X64Emitter& x) { x.emitConstI32(rax, 100, true, true); }, &e));
    Bytes blinded = bytesOf([](X64Emitter& x) { x.emitConstI32(rax, 1000, true, true); }, &e);
    uint32_t first = 1000u ^ 0x5A5A1234u;
    Bytes expected = {0xB8,
                      static_cast<uint8_t>(first),
                      static_cast<uint8_t>(first >> 8),
                      static_cast<uint8_t>(first >> 16),
                      static_cast<uint8_t>(first >> 24),
                      0x81,
                      0xF0,
                      0x34,
                      0x12,
                      0x5A,
                      0x5A};
    EXPECT_EQ(expected, blinded);
    // 1000 = E8 03 never appears in the code.
    for (size_t i = 0; i + 1 < blinded.size(); ++i) {
        EXPECT_FALSE(blinded[i] == 0xE8 && blinded[i + 1] == 0x03);
    }
}

TEST(X64EmitterTest, FarBranchesOnlyUsesTheAbsoluteJumpEvenTenBytesAway) {
    X64Emitter e;
    e.farBranchesOnly = true;
    uint8_t* target = nullptr;
    Bytes jump = bytesOf(
        [&](X64Emitter& x) {
            target = x.position();
            x.emitRaw(Bytes(10, 0x90).data(), 10);
            x.emitJump(target);
        },
        &e);
    ASSERT_EQ(24u, jump.size());
    EXPECT_EQ((Bytes{0xFF, 0x25, 0, 0, 0, 0}), Bytes(jump.begin(), jump.begin() + 6));
    uint64_t slot;
    std::memcpy(&slot, jump.data() + 6, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(target), slot);
}

TEST(X64EmitterTest, AnUnknownConditionalBranchIsPatchedInItsSlotOnly) {
    static uint8_t buffer[64];
    X64Emitter e;
    e.setBuffer(buffer, buffer + sizeof buffer);
    uint8_t* site = e.emitBranch(kL, nullptr);
    ASSERT_EQ(e.position() + 2, site);
    EXPECT_EQ(16, buffer + sizeof buffer - e.position());  // jge +14 over the 14-byte absolute jump
    Bytes before(e.position(), buffer + sizeof buffer);
    EXPECT_EQ((Bytes{0x7D, 0x0E, 0xFF, 0x25, 0, 0, 0, 0}), Bytes(before.begin(), before.begin() + 8));
    const uint8_t* target = reinterpret_cast<const uint8_t*>(0x123456789abcull);
    e.patchBranch(site, target);
    Bytes after(e.position(), buffer + sizeof buffer);
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < 8) {
            EXPECT_EQ(before[i], after[i]) << i;
        }
    }
    uint64_t slot;
    std::memcpy(&slot, after.data() + 8, 8);
    EXPECT_EQ(0x123456789abcull, slot);
}

// An emitter whose second block lies far beyond a 32-bit displacement from the first.
class FarBlockEmitter : public X64Emitter {
public:
    FarBlockEmitter(uint8_t* near, uint8_t* far) : m_near(near), m_far(far) {}
    void startNear() { setBuffer(m_near + 64 - 4, m_near + 64); }  // too little room for a call

protected:
    void ensureRoom(size_t count) override {
        if (static_cast<size_t>(m_pos - m_blockStart) < count) {
            setBuffer(m_far, m_far + 4096);
        }
    }

private:
    uint8_t* m_near;
    uint8_t* m_far;
};

TEST(X64EmitterTest, ABlockChangeThatPutsTheTargetOutOfReachIsError3) {
    void* far = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, far);
    static uint8_t nearBlock[64];
    if (X64Emitter::fitsIn32(X64Emitter::distance(far, nearBlock))) {
        munmap(far, 4096);
        GTEST_SKIP() << "no mapping far enough from the program's data";
    }
    FarBlockEmitter e(nearBlock, static_cast<uint8_t*>(far));
    e.startNear();
    e.emitCall(nearBlock + 32);  // in reach from the first block, not from the second
    EXPECT_EQ(kErrorOutOfReach, e.error());
    munmap(far, 4096);
}

class NativeAssemblerTest : public ::testing::Test {
protected:
    static CodeBlockAllocator& sharedCode();
};

CodeBlockAllocator& NativeAssemblerTest::sharedCode() {
    static CodeBlockAllocator* allocator = [] {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeapConfig config;
            config.initialSize = 0;
            zvm::GCHeap::init(config);
        }
        return new CodeBlockAllocator();
    }();
    return *allocator;
}

TEST_F(NativeAssemblerTest, AStartAndAReturnGiveTheFrameSetupAndTheReturnSequence) {
    UnitFixture u;
    u.w.put1(L::RetI32, u.w.putImmI32(7, false));
    CompiledUnit c(sharedCode(), u.buffer);
    ASSERT_NE(nullptr, c.list);
    // push rbp; mov rbp, rsp; sub rsp, 16 (no slots, no stack arguments); mov eax, 7; the return.
    Bytes expected = {0x55, 0x48, 0x8B, 0xEC, 0x48, 0x83, 0xEC, 0x10, 0xB8, 7, 0, 0, 0, 0x48, 0x8B, 0xE5, 0x5D, 0xC3};
    EXPECT_EQ(expected, Bytes(c.code(), c.code() + expected.size())) << disassemble(c.code(), expected.size());
    EXPECT_EQ(c.code() + 4, NativeAssembler::frameAdjustAddress(c.unit));
}

TEST_F(NativeAssemblerTest, ABranchToALabelNeverDefinedIsError2AndNoCode) {
    UnitFixture u;
    LirIns* p = u.w.putParam(0, 0);
    UnitFixture other;
    LirIns* nowhere = other.w.put0(L::Label);  // a label of another unit: never reached here
    u.w.putBranch(L::JumpIfTrue, u.w.put2(L::EqI32, p, u.w.putImmI32(3, false)), nowhere);
    u.w.put1(L::RetI32, p);
    UnitFixture first;
    first.w.put1(L::RetI32, p);
    CompiledUnit earlier(sharedCode(), first.buffer);  // the chunk exists before the count
    size_t freeBefore = sharedCode().freeBytes();
    CompiledUnit c(sharedCode(), u.buffer);
    EXPECT_EQ(kErrorUndefinedLabel, c.assembler.error());
    EXPECT_EQ(nullptr, c.list);
    EXPECT_EQ(freeBefore, sharedCode().freeBytes());
}

int32_t g_calls = 0;
int32_t countedTwice(int32_t x) {
    ++g_calls;
    return 2 * x;
}

TEST_F(NativeAssemblerTest, UnusedPureCallsAreDroppedAndImpureOnesMade) {
    static const HelperSignature pure = HelperSignature::pure(&countedTwice);
    static const HelperSignature impure = HelperSignature::impure(&countedTwice);
    for (const HelperSignature* sig : {&pure, &impure}) {
        UnitFixture u;
        LirIns* p = u.w.putParam(0, 0);
        LirIns* args[1] = {p};
        u.w.putCall(sig, args);
        u.w.put1(L::RetI32, p);
        CompiledUnit c(sharedCode(), u.buffer);
        ASSERT_NE(nullptr, c.list);
        g_calls = 0;
        EXPECT_EQ(21, reinterpret_cast<int32_t (*)(int64_t)>(const_cast<uint8_t*>(c.code()))(21));
        EXPECT_EQ(sig == &impure ? 1 : 0, g_calls);
    }
}

TEST_F(NativeAssemblerTest, CodeLongerThanABlockContinuesInASecondBlock) {
    UnitFixture u;
    LirIns* p = u.w.putParam(0, 0);
    LirIns* sum = p;
    for (int i = 0; i < 80; ++i) {
        sum = u.w.put2(L::XorI32, u.w.put2(L::AddI32, sum, u.w.putImmI32(1000 + i, false)), p);
    }
    u.w.put1(L::RetI32, sum);
    NativeConfig config;
    config.blockBytes = 120;
    CompiledUnit c(sharedCode(), u.buffer, config);
    ASSERT_NE(nullptr, c.list);
    int blocks = 0;
    for (CodeBlock* b = c.list->head; b != nullptr; b = b->next) {
        ++blocks;
    }
    EXPECT_GE(blocks, 2);
    EXPECT_EQ("", u.check({5}, config));
}

class CountingRandom : public BlindingKeySource {
public:
    uint32_t nextRandom() override { return m_next += 0x3C6EF35F; }

private:
    uint32_t m_next = 0x12345678;
};

bool contains(const uint8_t* code, size_t size, const void* pattern, size_t length) {
    for (size_t i = 0; i + length <= size; ++i) {
        if (std::memcmp(code + i, pattern, length) == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(NativeAssemblerTest, BlindedConstantsNeverAppearInTheCode) {
    UnitFixture u;
    u.lirConfig.blindConstants = true;
    LirIns* p = u.w.put1(L::QuadToI32, u.w.putParam(0, 0));
    LirIns* frame = u.w.putStackAlloc(16);
    LirIns* sum = u.w.put2(L::AddI32, p, u.w.putImmI32(0x13572468, true));
    LirIns* masked = u.w.put2(L::AndI32, sum, u.w.putImmI32(0x7BCDEF01, true));
    u.w.putStore(L::StoreI32, u.w.putImmI32(0x2468ACE0, true), frame, 0, kRegionAny);
    LirIns* big = u.w.putImmQuad(0x0FEDCBA987654321ll, true);
    u.w.putStore(L::StoreQuad, big, frame, 8, kRegionAny);
    LirIns* all = u.w.put2(L::XorI32, masked, u.w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal));
    LirIns* high =
        u.w.put1(L::QuadToI32, u.w.put2(L::ShrQuad, u.w.putLoad(L::LoadQuad, frame, 8, kRegionAny, kLoadNormal),
                                        u.w.putImmI32(32, false)));
    u.w.put1(L::RetI32, u.w.put2(L::AddI32, all, high));
    NativeConfig config;
    config.blindConstants = true;
    CountingRandom random;
    CompiledUnit c(sharedCode(), u.buffer, config, &random);
    ASSERT_NE(nullptr, c.list);
    Bytes code = c.bytes();
    for (uint32_t constant : {0x13572468u, 0x7BCDEF01u, 0x2468ACE0u, 0x87654321u, 0x0FEDCBA9u}) {
        EXPECT_FALSE(contains(code.data(), code.size(), &constant, 4)) << std::hex << constant << "\n"
                                                                       << disassemble(code.data(), code.size());
    }
    int32_t expected = static_cast<int32_t>((((5u + 0x13572468u) & 0x7BCDEF01u) ^ 0x2468ACE0u) + 0x0FEDCBA9u);
    EXPECT_EQ(expected, reinterpret_cast<int32_t (*)(int64_t)>(const_cast<uint8_t*>(c.code()))(5));
}

TEST_F(NativeAssemblerTest, AConstantConditionFoldsTheBranch) {
    auto compile = [](int condition, bool asJump) {
        UnitFixture u;
        LirIns* p = u.w.putParam(0, 0);
        LirIns* branch = asJump ? u.w.putBranch(L::Jump, nullptr, nullptr)
                                : u.w.putBranch(L::JumpIfTrue, u.w.putImmI32(condition, false), nullptr);
        branch->setOperand(2, u.w.put0(L::Label));
        u.w.put1(L::RetI32, p);
        CompiledUnit c(sharedCode(), u.buffer);
        return c.bytes();
    };
    EXPECT_EQ(compile(1, true), compile(1, false));
    EXPECT_NE(compile(0, false), compile(1, false));
    // Never taken: no jump at all, the return follows the frame setup.
    Bytes never = compile(0, false);
    EXPECT_EQ((Bytes{0x55, 0x48, 0x8B, 0xEC, 0x48, 0x83, 0xEC, 0x10}), Bytes(never.begin(), never.begin() + 8));
    EXPECT_EQ((Bytes{0x48, 0x8B, 0xE5, 0x5D, 0xC3}), Bytes(never.begin() + 11, never.begin() + 16));
}

TEST_F(NativeAssemblerTest, AnExitWithoutTargetReturnsItsGuardRecordAndNotesItsJump) {
    static LirGuardRecord record = {};
    UnitFixture u;
    LirIns* p = u.w.put1(L::QuadToI32, u.w.putParam(0, 0));
    u.w.putExit(L::ExitIfTrue, u.w.put2(L::GtI32, p, u.w.putImmI32(10, false)), &record);
    u.w.put1(L::RetI32, p);
    CompiledUnit c(sharedCode(), u.buffer);
    ASSERT_NE(nullptr, c.list);
    auto entry = reinterpret_cast<int64_t (*)(int64_t)>(const_cast<uint8_t*>(c.code()));
    EXPECT_EQ(4, entry(4));
    EXPECT_EQ(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&record)), entry(11));
    ASSERT_NE(nullptr, record.exitJump);
    EXPECT_TRUE(record.exitJump[0] == 0xE9 || (record.exitJump[0] == 0xFF && record.exitJump[1] == 0x25));
}

TEST_F(NativeAssemblerTest, MarkedAccessesDisguiseTheirDisplacements) {
    static uint8_t memory[32768];
    std::memset(memory, 0, sizeof memory);
    UnitFixture u;
    u.memory = {{memory, sizeof memory}};
    LirIns* base = u.w.putParam(0, 0);
    auto mark = [](LirIns* ins) {
        ins->setHeader(ins->header() | kLirUntrustedBit);
        return ins;
    };
    mark(u.w.putStore(L::StoreI32, u.w.putImmI32(77, false), base, 24000, kRegionAny));
    mark(u.w.putStore(L::StoreI32, u.w.putImmI32(5, false), base, 8, kRegionAny));
    LirIns* far = mark(u.w.putLoad(L::LoadI32, base, 24000, kRegionAny, kLoadNormal));
    LirIns* near = mark(u.w.putLoad(L::LoadI32, base, 8, kRegionAny, kLoadNormal));
    mark(u.w.putStore(L::StoreI32, u.w.put2(L::MulI32, far, near), base, 30000, kRegionAny));
    u.w.put1(L::RetI32, mark(u.w.putLoad(L::LoadI32, base, 30000, kRegionAny, kLoadNormal)));
    const int64_t params[1] = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(memory))};
    NativeConfig config;
    config.blindConstants = true;
    CountingRandom random;
    CompiledUnit c(sharedCode(), u.buffer, config, &random);
    ASSERT_NE(nullptr, c.list);
    Bytes code = c.bytes();
    for (int32_t disp : {24000, 30000}) {
        EXPECT_FALSE(contains(code.data(), code.size(), &disp, 4)) << disp << "\n"
                                                                   << disassemble(code.data(), code.size());
    }
    EXPECT_EQ(385, reinterpret_cast<int32_t (*)(int64_t)>(const_cast<uint8_t*>(c.code()))(params[0]));
    int32_t stored;
    std::memcpy(&stored, memory + 30000, 4);
    EXPECT_EQ(385, stored);
}

// Allocation rules on instructions of a small unit, driven directly.
class AllocatorTest : public NativeAssemblerTest {
protected:
    UnitFixture u;
    JitArena data;
    JitArena tables;
    LirUnit unit;
    std::unique_ptr<NativeAssembler> a;

    void SetUp() override {
        unit.buffer = &u.buffer;
        a = std::make_unique<NativeAssembler>(sharedCode(), data, tables, NativeConfig());
        a->startUnit(unit);
    }
    void TearDown() override {
        a->setError(kErrorNoStackSlot);  // drop the code
        a->finishUnit(unit);
    }
    LirIns* value() { return u.w.put2(L::AddI32, u.w.putParam(0, 0), u.w.putParam(1, 0)); }
};

TEST_F(AllocatorTest, PrefersCalleeSavedAndTheCallResultRegister) {
    EXPECT_EQ(rbx, a->pickRegister(value(), bit(rcx) | bit(rbx)));
    LirIns* args[1] = {u.w.putParam(0, 0)};
    static const HelperSignature sig = HelperSignature::impure(&countedTwice);
    LirIns* call = u.w.putCall(&sig, args);
    EXPECT_EQ(rax, a->pickRegister(call, kGeneralMask & ~kCalleeSavedMask));
}

TEST_F(AllocatorTest, TakesTheOldestStampUnlessAValueCanBeRecomputed) {
    LirIns* older = value();
    LirIns* newer = value();
    a->pickRegister(older, bit(rcx));
    a->pickRegister(newer, bit(rdx));
    LirIns* third = value();
    EXPECT_EQ(rcx, a->pickRegister(third, bit(rcx) | bit(rdx)));
    EXPECT_FALSE(insbits::inReg(older));
    EXPECT_TRUE(insbits::hasSlots(older));  // reloaded from its slot, its definition stores it

    LirIns* five = u.w.putImmI32(5, false);
    a->pickRegister(five, bit(rsi));
    LirIns* fourth = value();
    EXPECT_EQ(rsi, a->pickRegister(fourth, bit(rdx) | bit(rsi)));  // the constant goes though newer
    EXPECT_FALSE(insbits::hasSlots(five));

    LirIns* marked = u.w.putImmI32(1000, false);
    marked->setHeader(marked->header() | kLirUntrustedBit);
    EXPECT_FALSE(a->isRematerialisable(marked));
    EXPECT_TRUE(a->isRematerialisable(u.w.putImmI32(100, false)));
}

TEST_F(AllocatorTest, ACallKeepsCalleeSavedValuesAndReloadsScratchOnes) {
    LirIns* kept = value();
    LirIns* scratch = value();
    a->pickRegister(kept, bit(rbx));
    a->pickRegister(scratch, bit(rcx));
    a->clearScratchForCall(bit(rax));
    EXPECT_TRUE(insbits::inReg(kept));
    EXPECT_EQ(rbx, insbits::reg(kept));
    EXPECT_FALSE(insbits::inReg(scratch));
    EXPECT_TRUE(insbits::hasSlots(scratch));
}

TEST_F(AllocatorTest, SlotsAreAlignedByTheirSize) {
    LirIns* f4 = u.w.putImmFloat4(LirFloat4{{1, 2, 3, 4}}, false);
    EXPECT_EQ(-16, a->slotDisplacement(f4));
    EXPECT_EQ(4, insbits::slot(f4));
    LirIns* word = u.w.putImmI32(1 << 20, false);
    EXPECT_EQ(-20, a->slotDisplacement(word));
    LirIns* quad = u.w.putImmQuad(1LL << 40, false);
    EXPECT_EQ(-32, a->slotDisplacement(quad));  // an even top: slot 6 is left as padding
    a->releaseValue(f4);
    LirIns* quad2 = u.w.putImmQuad(1LL << 41, false);
    EXPECT_EQ(-8, a->slotDisplacement(quad2));  // the freed pair (1, 2)
}

// Units the random writer does not make, each run natively and by the evaluator.
struct HandUnit {
    const char* name;
    std::function<void(LirStage&, LirIns* p0, LirIns* p1)> write;
    std::vector<int64_t> params;
};

void PrintTo(const HandUnit& unit, std::ostream* out) { *out << unit.name; }

int32_t sevenArgs(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g;
}
int32_t mixed(int32_t a, double d) { return a + static_cast<int32_t>(d * 10); }
int32_t viaPointer(int32_t a, int32_t b) { return a * 100 + b; }
const HelperSignature kSeven = HelperSignature::impure(&sevenArgs);
const HelperSignature kMixed = HelperSignature::impure(&mixed);
using ViaPointer = int32_t (*)(int32_t, int32_t);
int32_t indirectPrototype(ViaPointer, int32_t, int32_t) { return 0; }
const HelperSignature kIndirect = HelperSignature::indirect(&indirectPrototype);
const HelperSignature kIndirectFree = HelperSignature::impure(&viaPointer);
int32_t keepsItsArgument(int32_t v) { return v; }
const HelperSignature kKeepsItsArgument = HelperSignature::impure(&keepsItsArgument);

class HandUnitTest : public ::testing::TestWithParam<HandUnit> {};

TEST_P(HandUnitTest, RunsAsEvaluated) {
    UnitFixture u;
    LirIns* p0 = u.w.putParam(0, 0);
    LirIns* p1 = u.w.putParam(1, 0);
    GetParam().write(u.w, p0, p1);
    for (bool far : {false, true}) {
        NativeConfig config;
        config.farBranchesOnly = far;
        EXPECT_EQ("", u.check(GetParam().params, config)) << (far ? "far branches" : "near branches");
    }
}

LirIns* i32(LirStage& w, int32_t v) { return w.putImmI32(v, false); }

// Register pressure in a loop's later part: eight values live across a call, more than the
// callee-saved registers hold, so some of them go through stack slots; their sum.
LirIns* pressureAcrossACall(LirStage& w, LirIns* i) {
    LirIns* parts[8];
    for (int k = 0; k < 8; ++k) {
        parts[k] = w.put2(L::MulI32, i, i32(w, k + 2));
    }
    LirIns* args[1] = {i};
    LirIns* sum = w.putCall(&kKeepsItsArgument, args);
    for (LirIns* part : parts) {
        sum = w.put2(L::AddI32, sum, part);
    }
    return sum;
}

// A loop over frame cells i (0) and sum (4) that runs p0 times: the body adds
// early(i) + pressureAcrossACall(i) to sum; nothing is kept alive by Keep instructions.
LirIns* loopOverCells(LirStage& w, LirIns* p0, bool exitTestAtTheTop, const std::function<LirIns*(LirIns* i)>& early) {
    LirIns* frame = w.putStackAlloc(8);
    LirIns* n = w.put1(L::QuadToI32, p0);
    w.putStore(L::StoreI32, i32(w, 0), frame, 0, kRegionAny);
    w.putStore(L::StoreI32, i32(w, 0), frame, 4, kRegionAny);
    LirIns* head = w.put0(L::Label);
    LirIns* leave = nullptr;
    if (exitTestAtTheTop) {
        leave = w.putBranch(L::JumpIfFalse,
                            w.put2(L::LtI32, w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal), n), nullptr);
    }
    LirIns* i = w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal);
    LirIns* first = early(i);
    LirIns* sum = w.putLoad(L::LoadI32, frame, 4, kRegionAny, kLoadNormal);
    w.putStore(L::StoreI32, w.put2(L::AddI32, sum, w.put2(L::AddI32, first, pressureAcrossACall(w, i))), frame, 4,
               kRegionAny);
    LirIns* next = w.put2(L::AddI32, i, i32(w, 1));
    w.putStore(L::StoreI32, next, frame, 0, kRegionAny);
    if (exitTestAtTheTop) {
        w.putBranch(L::Jump, nullptr, head);
        leave->setOperand(2, w.put0(L::Label));
    } else {
        w.putBranch(L::JumpIfTrue, w.put2(L::LtI32, next, n), head);
    }
    return w.putLoad(L::LoadI32, frame, 4, kRegionAny, kLoadNormal);
}

const HandUnit kHandUnits[] = {
    {"CountingLoop",
     [](LirStage& w, LirIns* p0, LirIns*) {
         // sum = 0; i = 0; do { sum += i * 3; i++ } while (i < p0); frame cells carry both
         LirIns* frame = w.putStackAlloc(8);
         LirIns* n = w.put1(L::QuadToI32, p0);
         w.putStore(L::StoreI32, i32(w, 0), frame, 0, kRegionAny);
         w.putStore(L::StoreI32, i32(w, 0), frame, 4, kRegionAny);
         LirIns* head = w.put0(L::Label);
         LirIns* i = w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal);
         LirIns* sum = w.putLoad(L::LoadI32, frame, 4, kRegionAny, kLoadNormal);
         w.putStore(L::StoreI32, w.put2(L::AddI32, sum, w.put2(L::MulI32, i, i32(w, 3))), frame, 4, kRegionAny);
         LirIns* next = w.put2(L::AddI32, i, i32(w, 1));
         w.putStore(L::StoreI32, next, frame, 0, kRegionAny);
         w.put1(L::KeepI32, n);
         w.putBranch(L::JumpIfTrue, w.put2(L::LtI32, next, n), head);
         w.put1(L::RetI32, w.putLoad(L::LoadI32, frame, 4, kRegionAny, kLoadNormal));
     },
     {10, 0}},
    {"JumpTable",
     [](LirStage& w, LirIns* p0, LirIns*) {
         LirIns* frame = w.putStackAlloc(4);
         LirIns* table = w.putJumpTable(w.put1(L::QuadToI32, p0), 3);
         LirIns* jumps[2];
         for (int k = 0; k < 3; ++k) {
             table->jumpTableTargets()[k] = w.put0(L::Label);
             w.putStore(L::StoreI32, i32(w, 100 + 11 * k), frame, 0, kRegionAny);
             if (k < 2) {
                 jumps[k] = w.putBranch(L::Jump, nullptr, nullptr);  // to the end, set below
             }
         }
         LirIns* end = w.put0(L::Label);
         jumps[0]->setOperand(2, end);
         jumps[1]->setOperand(2, end);
         w.put1(L::RetI32, w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal));
     },
     {1, 0}},
    {"DivisionAndRemainder",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* a = w.put1(L::QuadToI32, p0);
         LirIns* b = w.put1(L::QuadToI32, p1);
         LirIns* q = w.put2(L::DivI32, a, b);
         LirIns* r = w.put1(L::ModI32, q);
         w.put1(L::RetI32, w.put2(L::AddI32, w.put2(L::MulI32, q, i32(w, 1000)), r));
     },
     {-12345, 77}},
    {"VariableShiftsAndChoose",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* a = w.put1(L::QuadToI32, p0);
         LirIns* c = w.put1(L::QuadToI32, p1);
         LirIns* left = w.put2(L::ShlI32, a, c);
         LirIns* self = w.put2(L::SarI32, a, a);
         LirIns* right = w.put2(L::ShrI32, a, i32(w, 33));
         LirIns* pick = w.put3(L::ChooseI32, w.put2(L::GtU32, left, right), self, right);
         w.put1(L::RetI32, w.put2(L::XorI32, w.put2(L::XorI32, left, pick), w.put2(L::SubI32, right, self)));
     },
     {-987654, 5}},
    {"SevenArgumentsOneOnTheStack",
     [](LirStage& w, LirIns* p0, LirIns*) {
         LirIns* a = w.put1(L::QuadToI32, p0);
         LirIns* args[7];
         for (int k = 0; k < 7; ++k) {
             args[6 - k] = w.put2(L::AddI32, a, i32(w, k));
         }
         w.put1(L::RetI32, w.putCall(&kSeven, args));
     },
     {3, 0}},
    {"IntAndDoubleArguments",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* args[2] = {w.put1(L::QuadToDouble, p1), w.put1(L::QuadToI32, p0)};
         w.put1(L::RetI32, w.putCall(&kMixed, args));
     },
     {4, 7}},
    {"IndirectCall",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* target = w.putImmQuad(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&viaPointer)), false);
         LirIns* args[3] = {w.put1(L::QuadToI32, p1), w.put1(L::QuadToI32, p0), target};
         w.put1(L::RetI32, w.putCall(&kIndirect, args));
     },
     {4, 9}},
    {"DoubleCompareBranchesAndNaN",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* x = w.put2(L::DivDouble, w.put1(L::QuadToDouble, p0), w.put1(L::QuadToDouble, p1));  // 0/0 is NaN
         LirIns* one = w.putImmDouble(1.0, false);
         LirIns* frame = w.putStackAlloc(4);
         w.putStore(L::StoreI32, i32(w, 0), frame, 0, kRegionAny);
         LirIns* skip = w.putBranch(L::JumpIfFalse, w.put2(L::EqDouble, x, x), nullptr);
         w.putStore(L::StoreI32, i32(w, 1), frame, 0, kRegionAny);
         LirIns* after = w.put0(L::Label);
         skip->setOperand(2, after);
         LirIns* lt = w.put2(L::LtDouble, x, one);
         LirIns* eq = w.put2(L::EqDouble, x, x);
         LirIns* ge = w.put2(L::GeDouble, one, w.put1(L::NegDouble, one));
         LirIns* bits = w.put2(L::OrI32, w.put2(L::ShlI32, lt, i32(w, 1)), w.put2(L::ShlI32, eq, i32(w, 2)));
         LirIns* all = w.put2(L::OrI32, w.put2(L::OrI32, bits, w.put2(L::ShlI32, ge, i32(w, 3))),
                              w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal));
         w.put1(L::RetI32, all);
     },
     {0, 0}},
    {"UnsignedToDoubleAndFloat4Lanes",
     [](LirStage& w, LirIns* p0, LirIns*) {
         LirIns* u = w.put1(L::U32ToDouble, w.put1(L::QuadToI32, p0));
         LirIns* f = [&] {
             LirIns* one = w.putImmFloat(1, false);
             LirIns* two = w.putImmFloat(2, false);
             LirIns* three = w.put1(L::DoubleToFloat, w.putImmDouble(3, false));
             LirIns* four = w.putImmFloat(4, false);
             LirIns* v = w.put4(L::MakeFloat4, one, two, three, four);
             return w.put2(L::AddFloat, w.put1(L::Float4Z, v), w.put1(L::Float4Y, w.put2(L::MulFloat4, v, v)));
         }();
         LirIns* sum = w.put2(L::AddDouble, u, w.put1(L::FloatToDouble, f));
         w.put1(L::RetQuad, w.put1(L::DoubleBitsToQuad, sum));
     },
     {-1, 0}},
    {"QuadsNarrowLoadsAndChoose",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* frame = w.putStackAlloc(16);
         LirIns* q = w.put2(L::XorQuad, w.put2(L::AddQuad, p0, w.putImmQuad(1LL << 40, false)),
                            w.put2(L::ShlQuad, p1, w.put1(L::QuadToI32, p1)));
         LirIns* r = w.put2(L::OrQuad, w.put2(L::SarQuad, q, w.putImmI32(3, false)),
                            w.put2(L::AndQuad, p1, w.putImmQuad(-256, false)));
         w.putStore(L::StoreQuad, w.put2(L::SubQuad, r, w.put1(L::I32ToQuad, w.putImmI32(-7, false))), frame, 0,
                    kRegionAny);
         w.putStore(L::StoreI16, w.put1(L::QuadToI32, p0), frame, 8, kRegionAny);
         w.putStore(L::StoreI16, w.putImmI32(-3, false), frame, 10, kRegionAny);
         LirIns* narrow = w.put2(L::AddI32, w.putLoad(L::LoadI8, frame, 0, kRegionAny, kLoadNormal),
                                 w.put2(L::AddI32, w.putLoad(L::LoadU8, frame, 1, kRegionAny, kLoadNormal),
                                        w.put2(L::AddI32, w.putLoad(L::LoadI16, frame, 8, kRegionAny, kLoadNormal),
                                               w.putLoad(L::LoadU16, frame, 10, kRegionAny, kLoadNormal))));
         LirIns* wide = w.putLoad(L::LoadQuad, frame, 0, kRegionAny, kLoadNormal);
         LirIns* pick = w.put3(L::ChooseQuad, w.put2(L::LtUQuad, wide, p0), wide, w.put1(L::U32ToQuad, narrow));
         LirIns* flags = w.put2(L::AddI32, w.put2(L::GeQuad, wide, p1),
                                w.put2(L::ShlI32, w.put2(L::EqQuad, p0, p0), w.putImmI32(1, false)));
         w.put1(L::RetQuad, w.put2(L::AddQuad, pick, w.put1(L::I32ToQuad, flags)));
     },
     {0x123456789ALL, 13}},
    {"Float4ConstantsCompareAndChoose",
     [](LirStage& w, LirIns* p0, LirIns*) {
         LirIns* frame = w.putStackAlloc(48);
         LirIns* k = w.putImmFloat4(LirFloat4{{1.5f, -2, 3, 8}}, false);
         LirIns* same = w.putImmFloat4(LirFloat4{{1.5f, -2, 3, 8}}, false);
         LirIns* x = w.put1(L::FloatToFloat4, w.put1(L::I32ToFloat, w.put1(L::QuadToI32, p0)));
         LirIns* sum = w.put2(L::AddFloat4, w.put1(L::NegFloat4, k), w.put2(L::DivFloat4, x, same));
         LirIns* swz = w.putSwizzle(sum, 0x1B);
         w.putStore(L::StoreFloat4, swz, frame, 0, kRegionAny);
         LirIns* back = w.putLoad(L::LoadFloat4, frame, 0, kRegionAny, kLoadNormal);
         LirIns* eq = w.put2(L::EqFloat4, k, same);
         LirIns* pick = w.put3(L::ChooseFloat4, w.put2(L::EqFloat4, back, swz), k, back);
         w.putStore(L::StoreFloat4, pick, frame, 16, kRegionAny);
         LirIns* lanes =
             w.put2(L::AddFloat, w.put1(L::Float4X, w.putLoad(L::LoadFloat4, frame, 16, kRegionAny, kLoadNormal)),
                    w.put1(L::Float4W, back));
         w.putStore(L::StoreDoubleAsFloat, w.put1(L::FloatToDouble, lanes), frame, 32, kRegionAny);
         LirIns* f = w.putLoad(L::LoadFloatAsDouble, frame, 32, kRegionAny, kLoadNormal);
         LirIns* picked =
             w.put3(L::ChooseFloat, w.put2(L::LeFloat, w.put1(L::DoubleToFloat, f), w.putImmFloat(0, false)),
                    w.putImmFloat(-1, false), w.putImmFloat(1, false));
         w.put1(L::RetI32, w.put2(L::AddI32, w.put2(L::MulI32, w.put1(L::DoubleToI32, f), i32(w, 10)),
                                  w.put2(L::AddI32, eq, w.put1(L::FloatToI32, picked))));
     },
     {6, 0}},
    // Values defined before a loop and read inside it only: each must still be in its place when
    // the loop comes round again, whatever the loop's later part did with registers and slots.
    {"LoopReadsAValueFromBeforeItOnlyEarlyInItsBody",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* k = w.put2(L::XorI32, w.put1(L::QuadToI32, p1), i32(w, 0x55));
         w.put1(L::RetI32, loopOverCells(w, p0, false, [&](LirIns* i) { return w.put2(L::MulI32, i, k); }));
     },
     {6, 1000}},
    {"LoopBoundComparedOnlyAtTheBackwardBranch",
     [](LirStage& w, LirIns* p0, LirIns*) {
         w.put1(L::RetI32, loopOverCells(w, p0, false, [](LirIns* i) { return i; }));
     },
     {7, 0}},
    {"LoopWithItsTestAtTheTopReadsAStackBlockFilledBeforeIt",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         LirIns* block = w.putStackAlloc(8);
         w.putStore(L::StoreI32, w.put1(L::QuadToI32, p1), block, 0, kRegionAny);
         w.putStore(L::StoreI32, i32(w, 3), block, 4, kRegionAny);
         w.put1(L::RetI32, loopOverCells(w, p0, true, [&](LirIns* i) {
                    LirIns* a = w.putLoad(L::LoadI32, block, 0, kRegionAny, kLoadNormal);
                    LirIns* b = w.putLoad(L::LoadI32, block, 4, kRegionAny, kLoadNormal);
                    return w.put2(L::AddI32, w.put2(L::MulI32, a, b), i);
                }));
     },
     {5, 40}},
    {"LoopEndingInAJumpTableReadsAValueFromBeforeIt",
     [](LirStage& w, LirIns* p0, LirIns* p1) {
         // do { sum += k * i + pressure; i++ } while (table[i < n]: 0 leaves, 1 goes round)
         LirIns* frame = w.putStackAlloc(8);
         LirIns* n = w.put1(L::QuadToI32, p0);
         LirIns* k = w.put2(L::XorI32, w.put1(L::QuadToI32, p1), i32(w, 0x33));
         w.putStore(L::StoreI32, i32(w, 0), frame, 0, kRegionAny);
         w.putStore(L::StoreI32, i32(w, 0), frame, 4, kRegionAny);
         LirIns* head = w.put0(L::Label);
         LirIns* i = w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal);
         LirIns* first = w.put2(L::MulI32, i, k);
         LirIns* sum = w.putLoad(L::LoadI32, frame, 4, kRegionAny, kLoadNormal);
         w.putStore(L::StoreI32, w.put2(L::AddI32, sum, w.put2(L::AddI32, first, pressureAcrossACall(w, i))), frame, 4,
                    kRegionAny);
         LirIns* next = w.put2(L::AddI32, i, i32(w, 1));
         w.putStore(L::StoreI32, next, frame, 0, kRegionAny);
         LirIns* table = w.putJumpTable(w.put2(L::LtI32, next, n), 2);
         table->jumpTableTargets()[1] = head;
         table->jumpTableTargets()[0] = w.put0(L::Label);
         w.put1(L::RetI32, w.putLoad(L::LoadI32, frame, 4, kRegionAny, kLoadNormal));
     },
     {4, 77}},
    {"ByteStoreOfAValueInRsi",
     [](LirStage& w, LirIns*, LirIns* p1) {
         LirIns* frame = w.putStackAlloc(8);
         w.putStore(L::StoreI32, i32(w, 0), frame, 0, kRegionAny);
         w.putStore(L::StoreI8, w.put1(L::QuadToI32, p1), frame, 1, kRegionAny);
         w.put1(L::RetI32, w.putLoad(L::LoadI32, frame, 0, kRegionAny, kLoadNormal));
     },
     {0, 0x1AB}},
};

int64_t g_cell = 0;
void recordTwice(int32_t v) { g_cell = 2 * v; }
const HelperSignature kRecord = HelperSignature::impure(&recordTwice);

// The evaluator has no meaning for these two: the code runs alone. Registers come back as they
// were saved, so the allocator's values are fenced into memory after the restore.
TEST_F(NativeAssemblerTest, SavingAndRestoringAllRegistersKeepsValuesAndTheStack) {
    UnitFixture u;
    LirIns* a = u.w.put1(L::QuadToI32, u.w.putParam(0, 0));
    LirIns* b = u.w.put1(L::QuadToI32, u.w.putParam(1, 0));
    LirIns* cell = u.w.putImmQuad(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&g_cell)), false);
    u.w.put0(L::RegisterFence);
    u.w.put0(L::SaveAllRegisters);
    LirIns* args[1] = {a};
    u.w.putCall(&kRecord, args);
    u.w.put0(L::RestoreAllRegisters);
    u.w.put0(L::RegisterFence);
    LirIns* recorded = u.w.put1(L::QuadToI32, u.w.putLoad(L::LoadQuad, cell, 0, kRegionAny, kLoadNormal));
    u.w.put1(L::RetI32, u.w.put2(L::AddI32, recorded, u.w.put2(L::SubI32, a, b)));
    CompiledUnit c(sharedCode(), u.buffer);
    ASSERT_NE(nullptr, c.list);
    EXPECT_EQ(31, reinterpret_cast<int32_t (*)(int64_t, int64_t)>(const_cast<uint8_t*>(c.code()))(12, 5))
        << disassemble(c.bytes().data(), c.bytes().size());
}

int64_t passThrough(int64_t v) { return v; }
const HelperSignature kPassThrough = HelperSignature::impure(&passThrough);

// A unit written without the saved-register parameters (as the translator writes methods) keeps
// eight values across a call, where the allocator would like callee-saved registers: it must
// leave rbx and r12-r15 as its caller had them.
TEST_F(NativeAssemblerTest, AUnitWithoutSavedRegisterParametersLeavesTheCalleeSavedRegistersAlone) {
    JitArena arena;
    LirConfig lirConfig;
    LirChunkBuffer buffer{arena};
    LirRecorder w{buffer, &lirConfig};
    w.put0(L::Start);
    LirIns* p = w.putParam(0, 0);
    LirIns* values[8];
    for (int k = 0; k < 8; ++k) values[k] = w.put2(L::AddQuad, p, w.putImmQuad(k + 2, false));
    LirIns* args[1] = {p};
    LirIns* sum = w.putCall(&kPassThrough, args);
    for (LirIns* v : values) sum = w.put2(L::AddQuad, sum, v);
    w.put1(L::RetQuad, sum);
    CompiledUnit c(sharedCode(), buffer);
    ASSERT_NE(nullptr, c.list);
    int64_t result = 0;
    EXPECT_TRUE(zvmx64CallKeepingSaved(c.code(), 3, &result)) << disassemble(c.bytes().data(), c.bytes().size());
    EXPECT_EQ(3 + 8 * 3 + (2 + 3 + 4 + 5 + 6 + 7 + 8 + 9), result);
}

INSTANTIATE_TEST_SUITE_P(Units, HandUnitTest, ::testing::ValuesIn(kHandUnits),
                         [](const ::testing::TestParamInfo<HandUnit>& info) { return std::string(info.param.name); });

}  // namespace
