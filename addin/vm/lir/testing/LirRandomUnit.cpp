#include "vm/lir/testing/LirRandomUnit.h"

#include "vm/lir/ConstantFolder.h"
#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirGuardRecord.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/RedundancyFilter.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Op = LirOpcode;

enum SlotType { kInt, kQuad, kDouble, kFloat };
constexpr unsigned kFrameBytes = 128;  // values at 0-63, tags at 64-127
constexpr unsigned kMaxSteps = 160;

int32_t mixHelper(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * 31u ^ static_cast<uint32_t>(b));
}
double scaleHelper(double x) { return x * 0.5 + 1.0; }
// Adds to the int in scratch slot 0 and returns the new value.
int32_t bumpHelper(int64_t scratch, int32_t amount) {
    auto* slot = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(scratch));
    *slot = static_cast<int32_t>(static_cast<uint32_t>(*slot) + static_cast<uint32_t>(amount));
    return *slot;
}

const HelperSignature kMix = HelperSignature::pure(&mixHelper);
const HelperSignature kScale = HelperSignature::pure(&scaleHelper);
const HelperSignature kBump = HelperSignature::impure(&bumpHelper);

// Exits name guard records; the back end writes the address of each exit's jump into its record.
LirGuardRecord kGuards[4] = {};

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t next32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | next();
        }
        return v;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class Writer {
public:
    Writer(Bytes& bytes, LirStage& head, RedundancyFilter* filter, bool loops)
        : m_bytes(bytes), m_head(head), m_filter(filter), m_loopsOn(loops) {}

    void write() {
        m_head.put0(Op::Start);
        m_scratch = m_head.putParam(0, 0);
        m_constants = m_head.putParam(1, 0);
        push(kQuad, m_head.putParam(2, 0));
        push(kQuad, m_head.putParam(3, 0));
        m_frame = m_head.putStackAlloc(kFrameBytes);
        if (m_loopsOn) {
            m_loopCells = m_head.putStackAlloc(8 * kMaxLoopDepth);
        }
        for (unsigned step = 0; step < kMaxSteps && !m_bytes.done(); ++step) {
            one(m_bytes.next());
        }
        closeRegion();
        while (!m_loops.empty()) {
            closeLoop();
        }
        finish();
    }

private:
    void push(SlotType type, LirIns* ins) {
        m_types.push_back(type);
        m_values.push_back(ins);
    }
    // A value of the type: a recent one of the pool, else a new constant.
    LirIns* pick(SlotType type) {
        uint8_t choice = m_bytes.next();
        size_t count = 0;
        for (SlotType t : m_types) {
            count += t == type;
        }
        if (count == 0 || choice % 8 == 7) {
            return constant(type);
        }
        size_t wanted = choice % count;
        for (size_t i = m_types.size(); i-- > 0;) {
            if (m_types[i] == type && wanted-- == 0) {
                return m_values[i];
            }
        }
        return constant(type);
    }
    LirIns* constant(SlotType type) {
        uint8_t choice = m_bytes.next();
        bool untrusted = (choice & 0x80) != 0;
        switch (type) {
        case kInt: {
            static const int32_t table[] = {0, 1, -1, 2, 16, 17, 0x7FFFFFFF, INT32_MIN, 0x10000, 3, -32768, 32767};
            unsigned index = choice & 15;
            int32_t value = index < 12 ? table[index] : static_cast<int32_t>(m_bytes.next32());
            return m_head.putImmI32(value, untrusted);
        }
        case kQuad: {
            static const int64_t table[] = {0, 1, -1, int64_t{1} << 40, INT64_MIN, INT64_MAX, 7};
            unsigned index = choice & 7;
            int64_t value = index < 7 ? table[index] : static_cast<int64_t>(m_bytes.next32()) << 16;
            return m_head.putImmQuad(value, untrusted);
        }
        case kDouble: {
            static const double table[] = {0.0,
                                           -0.0,
                                           1.5,
                                           -2.5,
                                           1e20,
                                           std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN(),
                                           2147483648.0,
                                           -2147483649.0};
            unsigned index = choice & 15;
            double value = index < 9 ? table[index] : static_cast<double>(static_cast<int32_t>(m_bytes.next32())) / 8;
            return m_head.putImmDouble(value, untrusted);
        }
        default: {
            static const float table[] = {0.0f, -0.0f, 1.5f, -2.5f, 1e20f, std::numeric_limits<float>::infinity()};
            unsigned index = choice & 7;
            float value = index < 6 ? table[index] : static_cast<float>(static_cast<int16_t>(m_bytes.next32()));
            return m_head.putImmFloat(value, untrusted);
        }
        }
    }

    void unary() {
        SlotType type = static_cast<SlotType>(m_bytes.next() % 4);
        LirIns* x = pick(type);
        uint8_t choice = m_bytes.next();
        switch (type) {
        case kInt: {
            static const Op ops[] = {Op::NegI32,      Op::NotI32,      Op::I32ToQuad, Op::U32ToQuad,
                                     Op::I32ToDouble, Op::U32ToDouble, Op::I32ToFloat};
            static const SlotType results[] = {kInt, kInt, kQuad, kQuad, kDouble, kDouble, kFloat};
            unsigned i = choice % 7;
            push(results[i], m_head.put1(ops[i], x));
            break;
        }
        case kQuad: {
            static const Op ops[] = {Op::QuadToI32, Op::QuadToDouble, Op::QuadBitsToDouble};
            static const SlotType results[] = {kInt, kDouble, kDouble};
            unsigned i = choice % 3;
            push(results[i], m_head.put1(ops[i], x));
            break;
        }
        case kDouble: {
            // DoubleBitsToQuad is left out: it would show NaN payloads, which reordered
            // operands of a commutative operation may change.
            static const Op ops[] = {Op::NegDouble, Op::DoubleToI32, Op::DoubleToFloat};
            static const SlotType results[] = {kDouble, kInt, kFloat};
            unsigned i = choice % 3;
            LirIns* operand = x;
            if (i == 1 && (choice & 0x40) != 0) {
                // DoubleToI32(I32ToDouble(y)) gives y back.
                operand = m_head.put1(Op::I32ToDouble, pick(kInt));
            }
            push(results[i], m_head.put1(ops[i], operand));
            break;
        }
        default: {
            static const Op ops[] = {Op::NegFloat, Op::FloatToDouble, Op::FloatToI32};
            static const SlotType results[] = {kFloat, kDouble, kInt};
            unsigned i = choice % 3;
            push(results[i], m_head.put1(ops[i], x));
            break;
        }
        }
    }

    void binary() {
        SlotType type = static_cast<SlotType>(m_bytes.next() % 4);
        uint8_t choice = m_bytes.next();
        LirIns* a = pick(type);
        LirIns* b = (choice & 0x80) != 0 ? a : pick(type);
        switch (type) {
        case kInt: {
            unsigned i = choice % 18;
            static const Op arithmetic[] = {Op::AddI32, Op::SubI32, Op::MulI32, Op::AndI32, Op::OrI32,
                                            Op::XorI32, Op::ShlI32, Op::SarI32, Op::ShrI32};
            Op op = i < 9 ? static_cast<Op>(63 + i) : arithmetic[i - 9];
            if ((choice & 0x40) != 0 && i >= 9) {
                // Nested forms the folder rewrites: (x op k) with a constant k.
                a = m_head.put2(Op::AddI32, a, constant(kInt));
            }
            push(kInt, m_head.put2(op, a, b));
            break;
        }
        case kQuad: {
            unsigned i = choice % 17;
            if (i < 9) {
                push(kInt, m_head.put2(static_cast<Op>(73 + i), a, b));
            } else if (i < 14) {
                push(kQuad, m_head.put2(static_cast<Op>(108 + (i - 9)), a, b));
            } else {
                push(kQuad, m_head.put2(static_cast<Op>(113 + (i - 14)), a, pick(kInt)));
            }
            break;
        }
        case kDouble: {
            unsigned i = choice % 9;
            if (i < 5) {
                push(kInt, m_head.put2(static_cast<Op>(83 + i), a, b));
            } else {
                push(kDouble, m_head.put2(static_cast<Op>(119 + (i - 5)), a, b));
            }
            break;
        }
        default: {
            unsigned i = choice % 9;
            if (i < 5) {
                push(kInt, m_head.put2(static_cast<Op>(89 + i), a, b));
            } else {
                push(kFloat, m_head.put2(static_cast<Op>(127 + (i - 5)), a, b));
            }
            break;
        }
        }
    }

    void choose() {
        SlotType type = static_cast<SlotType>(m_bytes.next() % 4);
        LirIns* condition = pick(kInt);
        LirIns* t = pick(type);
        LirIns* f = (m_bytes.next() & 1) != 0 ? t : pick(type);
        static const Op ops[] = {Op::ChooseI32, Op::ChooseQuad, Op::ChooseDouble, Op::ChooseFloat};
        push(type, m_head.put3(ops[type], condition, t, f));
    }

    // A base and displacement for a slot of scratch (0-15), the frame or the constants.
    struct Place {
        LirIns* base;
        int32_t displacement;
        uint32_t regions;
        SlotType type;
    };
    Place place(uint8_t where, uint8_t slotChoice, bool forStore) {
        unsigned target = where % (forStore ? 2 : 3);
        // Few slots, so that loads meet the stores and loads before them.
        slotChoice =
            static_cast<uint8_t>((slotChoice & 3) + 4 * ((slotChoice >> 2) & 1) + ((slotChoice & 0x80) != 0 ? 8 : 0));
        if (target == 0) {
            unsigned slot = slotChoice % 16;
            int32_t displacement = static_cast<int32_t>(slot * 8);
            LirIns* base = m_scratch;
            if ((where & 0x10) != 0) {
                // A displacement too large for 16 bits, against a base moved back by as much.
                base = m_head.put2(Op::SubQuad, m_scratch, m_head.putImmQuad(40000, false));
                displacement += 40000;
            }
            return {base, displacement, kRegionOther, static_cast<SlotType>(slot % 4)};
        }
        if (target == 1) {
            unsigned slot = slotChoice % 16;
            return {m_frame, static_cast<int32_t>(slot * 8),
                    slot < 8 ? uint32_t{kRegionFrameValues} : uint32_t{kRegionFrameTags},
                    static_cast<SlotType>(slot % 4)};
        }
        unsigned slot = slotChoice % LirUnitMemory::kConstantSlots;
        return {m_constants, static_cast<int32_t>(slot * 8), kRegionOther, static_cast<SlotType>(slot % 4)};
    }

    void load() {
        uint8_t where = m_bytes.next();
        Place p = place(where, m_bytes.next(), false);
        static const Op ops[] = {Op::LoadI32, Op::LoadQuad, Op::LoadDouble, Op::LoadFloat};
        LirLoadKind kind = kLoadNormal;
        if (where % 3 == 2) {
            kind = kLoadInvariant;
        } else if ((where & 0x20) != 0) {
            kind = kLoadVolatile;
        }
        uint32_t regions = p.regions;
        if ((where & 0x40) != 0 && kind == kLoadNormal) {
            regions = kRegionAny;  // a load that names every region
        }
        push(p.type, m_head.putLoad(ops[p.type], p.base, p.displacement, regions, kind));
    }

    void store() {
        uint8_t where = m_bytes.next();
        Place p = place(where, m_bytes.next(), true);
        uint32_t regions = (where & 0x40) != 0 ? uint32_t{kRegionAny} : p.regions;
        m_head.putTypedStore(pick(p.type), p.base, p.displacement, regions);
    }

    void call() {
        uint8_t choice = m_bytes.next();
        switch (choice % 3) {
        case 0: {
            LirIns* arguments[2] = {pick(kInt), pick(kInt)};  // last argument first
            push(kInt, m_head.putCall(&kMix, arguments));
            break;
        }
        case 1: {
            LirIns* arguments[1] = {pick(kDouble)};
            push(kDouble, m_head.putCall(&kScale, arguments));
            break;
        }
        default: {
            LirIns* arguments[2] = {pick(kInt), m_scratch};
            push(kInt, m_head.putCall(&kBump, arguments));
            break;
        }
        }
    }

    void exit() {
        uint8_t choice = m_bytes.next();
        const void* guard = &kGuards[choice % 4];
        if ((choice & 0x10) != 0) {
            static const Op ops[] = {Op::AddI32OrExit, Op::SubI32OrExit, Op::MulI32OrExit};
            LirIns* a = pick(kInt);
            push(kInt, m_head.putArithOrExit(ops[(choice >> 5) % 3], a, pick(kInt), guard));
            return;
        }
        LirIns* condition = pick(kInt);
        Op op = (choice & 0x40) != 0 ? Op::ExitIfTrue : Op::ExitIfFalse;
        if ((choice & 0x80) != 0) {
            // Mostly an exit that is not taken, so that the unit goes on: x == k for a k that
            // x rarely is, in either sense.
            condition = m_head.put2(Op::EqI32, condition,
                                    m_head.putImmI32(static_cast<int32_t>(m_bytes.next32() | 0x40000000), false));
            op = Op::ExitIfTrue;
            if ((choice & 0x40) != 0) {
                condition = m_head.put2(Op::EqI32, condition, m_head.putImmI32(0, false));
                op = Op::ExitIfFalse;
            }
        } else if ((choice & 0x20) != 0) {
            condition = m_head.put2(Op::EqI32, condition, m_head.putImmI32(0, false));
        }
        m_head.putExit(op, condition, guard);
    }

    void openRegion() {
        if (m_regionOpen) {
            return;
        }
        uint8_t choice = m_bytes.next();
        LirIns* branch = nullptr;
        int targetOperand = 2;
        Op expected = Op::Jump;
        switch (choice % 4) {
        case 0:
        case 1: {
            expected = choice % 4 == 0 ? Op::JumpIfTrue : Op::JumpIfFalse;
            LirIns* condition = pick(kInt);
            if ((choice & 0x10) != 0) {
                condition = m_head.put2(Op::EqI32, condition, m_head.putImmI32(0, false));
            }
            branch = m_head.putBranch(expected, condition, nullptr);
            break;
        }
        case 2: {
            static const Op ops[] = {Op::AddI32OrJump, Op::SubI32OrJump, Op::MulI32OrJump};
            expected = ops[(choice >> 4) % 3];
            LirIns* a = pick(kInt);
            branch = m_head.putArithOrJump(expected, a, pick(kInt), nullptr);
            // The sum is defined on both paths: the branch is taken after it is computed.
            push(kInt, branch);
            targetOperand = 3;
            break;
        }
        default: branch = m_head.putBranch(Op::Jump, nullptr, nullptr); break;
        }
        m_pending.clear();
        if (branch != nullptr) {
            Op got = branch->opcode();
            if (got == Op::Jump || got == Op::JumpIfTrue || got == Op::JumpIfFalse) {
                m_pending.push_back({branch, 2});
            } else if (got == expected && targetOperand == 3) {
                m_pending.push_back({branch, 3});
            }
        }
        m_regionOpen = true;
        m_poolAtOpen = m_values.size();
        m_suspended = m_filter != nullptr && (choice & 0x80) != 0;
        if (m_suspended) {
            m_filter->raiseSuspension();
        }
    }

    void closeRegion() {
        if (!m_regionOpen) {
            return;
        }
        LirIns* label = m_head.put0(Op::Label);
        for (const auto& [branch, operand] : m_pending) {
            branch->setOperand(operand, label);
        }
        m_pending.clear();
        // What the skipped code computed is not defined after the join.
        m_values.resize(m_poolAtOpen);
        m_types.resize(m_poolAtOpen);
        if (m_suspended) {
            m_filter->lowerSuspension();
        }
        m_regionOpen = false;
        m_suspended = false;
    }

    // A loop of one to three turns, counted in a cell of its own: the bound and a new value are
    // made before its head, so the body reads values defined before the loop, some of them only
    // early in the body and the bound only at the backward branch. A region open before it ends
    // first, so no branch enters the loop.
    void openLoop() {
        if (m_loops.size() >= kMaxLoopDepth) {
            return;
        }
        closeRegion();
        int32_t cell = static_cast<int32_t>(8 * m_loops.size());
        LirIns* bound = m_head.put2(Op::AndI32, pick(kInt), m_head.putImmI32(3, false));
        unary();
        m_head.putStore(Op::StoreI32, m_head.putImmI32(0, false), m_loopCells, cell, kRegionOther);
        m_loops.push_back({m_head.put0(Op::Label), bound, cell, m_values.size()});
    }

    void closeLoop() {
        if (m_loops.empty()) {
            return;
        }
        closeRegion();
        Loop loop = m_loops.back();
        m_loops.pop_back();
        LirIns* turn = m_head.putLoad(Op::LoadI32, m_loopCells, loop.cell, kRegionOther, kLoadNormal);
        LirIns* next = m_head.put2(Op::AddI32, turn, m_head.putImmI32(1, false));
        m_head.putStore(Op::StoreI32, next, m_loopCells, loop.cell, kRegionOther);
        m_head.putBranch(Op::JumpIfTrue, m_head.put2(Op::LtI32, next, loop.bound), loop.head);
        // What the body computed is not defined on the way in.
        m_values.resize(loop.poolAtOpen);
        m_types.resize(loop.poolAtOpen);
    }

    void one(uint8_t choice) {
        switch (choice % 16) {
        case 0:
            push(static_cast<SlotType>(m_bytes.next() % 4), nullptr);
            m_values.back() = constant(m_types.back());
            break;
        case 1:
        case 2: unary(); break;
        case 3:
        case 4:
        case 5: binary(); break;
        case 6: choose(); break;
        case 7:
        case 8: load(); break;
        case 9:
        case 10: store(); break;
        case 11: call(); break;
        case 12: exit(); break;
        case 13: openRegion(); break;
        case 14: closeRegion(); break;
        default: {
            uint8_t kind = m_bytes.next();
            if (m_loopsOn && (kind & 6) == 2) {
                openLoop();
            } else if (m_loopsOn && (kind & 6) == 4) {
                closeLoop();
            } else if ((kind & 1) != 0) {
                m_head.put0(Op::Label);
            } else {
                load();
            }
            break;
        }
        }
    }

    void finish() {
        // The latest value of each type goes to the result slots, then the unit returns an int.
        for (unsigned slot = 16; slot < LirUnitMemory::kScratchSlots; ++slot) {
            SlotType type = static_cast<SlotType>(slot % 4);
            size_t skip = (slot - 16) / 4;
            for (size_t i = m_types.size(); i-- > 0;) {
                if (m_types[i] == type && skip-- == 0) {
                    m_head.putTypedStore(m_values[i], m_scratch, static_cast<int32_t>(slot * 8), kRegionOther);
                    break;
                }
            }
        }
        // The frame's slots too, so that stores into it are compared.
        for (unsigned slot = 0; slot < 16; slot += 5) {
            static const Op ops[] = {Op::LoadI32, Op::LoadQuad, Op::LoadDouble, Op::LoadFloat};
            SlotType type = static_cast<SlotType>(slot % 4);
            LirIns* value =
                m_head.putLoad(ops[type], m_frame, static_cast<int32_t>(slot * 8),
                               slot < 8 ? uint32_t{kRegionFrameValues} : uint32_t{kRegionFrameTags}, kLoadNormal);
            m_head.putTypedStore(value, m_scratch, static_cast<int32_t>((16 + (slot % 16)) * 8 + 0), kRegionOther);
        }
        LirIns* result = nullptr;
        for (size_t i = m_types.size(); i-- > 0;) {
            if (m_types[i] == kInt) {
                result = m_values[i];
                break;
            }
        }
        m_head.put1(Op::RetI32, result != nullptr ? result : m_head.putImmI32(0, false));
    }

    Bytes& m_bytes;
    LirStage& m_head;
    RedundancyFilter* m_filter;
    LirIns* m_scratch = nullptr;
    LirIns* m_constants = nullptr;
    LirIns* m_frame = nullptr;
    std::vector<SlotType> m_types;
    std::vector<LirIns*> m_values;
    bool m_regionOpen = false;
    bool m_suspended = false;
    size_t m_poolAtOpen = 0;
    std::vector<std::pair<LirIns*, int>> m_pending;

    static constexpr size_t kMaxLoopDepth = 2;
    struct Loop {
        LirIns* head;
        LirIns* bound;
        int32_t cell;
        size_t poolAtOpen;
    };
    bool m_loopsOn;
    LirIns* m_loopCells = nullptr;
    std::vector<Loop> m_loops;
};

bool sameFloating(const uint8_t* a, const uint8_t* b, SlotType type) {
    if (type == kDouble) {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(a, b, 8) == 0;
    }
    float x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return ((std::isnan(x) && std::isnan(y)) || std::memcmp(a, b, 4) == 0) && std::memcmp(a + 4, b + 4, 4) == 0;
}

struct Evaluated {
    LirEvalResult result;
    uint8_t scratch[LirUnitMemory::kScratchSlots * 8];
};

Evaluated evaluate(const uint8_t* data, size_t size, LirChain chain, bool blindConstants, LirUnitMemory& memory) {
    JitArena arena;
    LirConfig config;
    config.blindConstants = blindConstants;
    LirChunkBuffer buffer(arena);
    LirRecorder recorder(buffer, &config);
    std::unique_ptr<RedundancyFilter> filter;
    std::unique_ptr<ConstantFolder> folder;
    LirStage* head = &recorder;
    if (chain == LirChain::kFiltered || chain == LirChain::kFilteredUnfolded) {
        filter = std::make_unique<RedundancyFilter>(head, 3, arena, &config);
        head = filter.get();
    }
    if (chain == LirChain::kFolded || chain == LirChain::kFiltered) {
        folder = std::make_unique<ConstantFolder>(head);
        head = folder.get();
    }
    LirRandomUnit::write(data, size, *head, filter.get());
    memory.reset();
    LirEvalInput input;
    input.params = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(memory.scratch)),
                    static_cast<int64_t>(reinterpret_cast<uintptr_t>(memory.constants)), 0x123456789ll, -5};
    input.memory = {{memory.scratch, sizeof memory.scratch}, {memory.constants, sizeof memory.constants}};
    Evaluated evaluated{LirEvaluator::run(buffer, input), {}};
    std::memcpy(evaluated.scratch, memory.scratch, sizeof evaluated.scratch);
    return evaluated;
}

}  // namespace

void LirUnitMemory::reset() {
    for (unsigned slot = 0; slot < kScratchSlots; ++slot) {
        uint64_t pattern = 0x0101010101010101ull * (slot + 1);
        std::memcpy(scratch + slot * 8, &pattern, 8);
    }
    const int32_t i = 12345;
    const int64_t q = -987654321012ll;
    const double d = 3.25;
    const float f = -0.75f;
    std::memset(constants, 0, sizeof constants);
    for (unsigned slot = 0; slot < kConstantSlots; ++slot) {
        uint8_t* p = constants + slot * 8;
        switch (slot % 4) {
        case 0: std::memcpy(p, &i, 4); break;
        case 1: std::memcpy(p, &q, 8); break;
        case 2: std::memcpy(p, &d, 8); break;
        default: std::memcpy(p, &f, 4); break;
        }
    }
}

void LirRandomUnit::write(const uint8_t* data, size_t size, LirStage& head, RedundancyFilter* filter, bool loops) {
    Bytes bytes(data, size);
    Writer writer(bytes, head, filter, loops);
    writer.write();
}

std::string LirEquivalence::compare(const uint8_t* data, size_t size, LirChain first, LirChain second,
                                    bool blindConstants) {
    auto memory = std::make_unique<LirUnitMemory>();
    Evaluated a = evaluate(data, size, first, blindConstants, *memory);
    Evaluated b = evaluate(data, size, second, blindConstants, *memory);
    if (a.result.outcome == LirEvalResult::kFault || b.result.outcome == LirEvalResult::kFault) {
        return "evaluation fault: " + a.result.fault + " / " + b.result.fault;
    }
    if (a.result.outcome != b.result.outcome) {
        return "one unit returned, the other exited";
    }
    if (a.result.outcome == LirEvalResult::kExited && a.result.guard != b.result.guard) {
        return "exits through different guards";
    }
    if (a.result.outcome == LirEvalResult::kReturned && a.result.value.i32 != b.result.value.i32) {
        return "returned " + std::to_string(a.result.value.i32) + " against " + std::to_string(b.result.value.i32);
    }
    for (unsigned slot = 0; slot < LirUnitMemory::kScratchSlots; ++slot) {
        const uint8_t* x = a.scratch + slot * 8;
        const uint8_t* y = b.scratch + slot * 8;
        SlotType type = static_cast<SlotType>(slot % 4);
        bool same = type == kDouble || type == kFloat ? sameFloating(x, y, type) : std::memcmp(x, y, 8) == 0;
        if (!same) {
            return "scratch slot " + std::to_string(slot) + " differs";
        }
    }
    return "";
}
