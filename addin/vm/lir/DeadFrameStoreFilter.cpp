#include "vm/lir/DeadFrameStoreFilter.h"

#include "vm/lir/ConstantFolder.h"
#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirBackwardReader.h"

#include <unordered_map>
#include <vector>

namespace {

using Op = LirOpcode;

// The live cells and tag bytes at one point of the walk.
struct Live {
    std::vector<bool> cells;
    std::vector<bool> tags;

    void clear() {
        cells.assign(cells.size(), false);
        tags.assign(tags.size(), false);
    }
    void all() {
        cells.assign(cells.size(), true);
        tags.assign(tags.size(), true);
    }
    void add(const Live& other) {
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = cells[i] || other.cells[i];
        for (size_t i = 0; i < tags.size(); ++i) tags[i] = tags[i] || other.tags[i];
    }
    bool operator==(const Live& other) const = default;
};

// Bytes of a StackAlloc record (its payload counts 4-byte units).
size_t allocBytes(const LirIns* alloc) { return alloc == nullptr ? 0 : static_cast<size_t>(alloc->word(1)) * 4; }

bool constantOffset(const LirIns* ins, int64_t* offset) {
    if (ins->opcode() == Op::ImmQuad) {
        *offset = ins->immQuad();
        return true;
    }
    if (ins->opcode() == Op::ImmI32) {
        *offset = ins->immI32();
        return true;
    }
    return false;
}

class Walk {
public:
    Walk(LirChunkBuffer& buffer, const DeadFrameStoreFilter::Frame& frame) : m_buffer(buffer), m_frame(frame) {
        m_empty.cells.assign(allocBytes(frame.values) / 8, false);
        m_empty.tags.assign(allocBytes(frame.tags), false);
    }

    // One walk from the last record back to Start; true when a label's saved sets changed.
    bool run(bool remove, DeadFrameStoreFilter::Result* result) {
        bool changed = false;
        m_live = m_empty;
        LirBackwardReader reader(m_buffer);
        while (LirIns* ins = reader.read()) {
            const Op op = ins->opcode();
            if (op == Op::Start) break;
            if (lirIsLoad(op)) {
                load(ins->loadBase(), LirIns::accessDisplacement(ins->loadAccess()));
            } else if (lirIsStore(op)) {
                if (store(ins) && remove) {
                    auto* previous = reinterpret_cast<LirIns*>(reinterpret_cast<uint8_t*>(ins) -
                                                               lirOpcodeInfo().readerSize[static_cast<uint8_t>(op)]);
                    ConstantFolder::turnIntoSkip(ins, previous);
                    ++result->removed;
                }
            } else if (lirIsCall(op)) {
                call(ins);
            } else if (op >= Op::RetI32 && op <= Op::RetFloat4) {
                escape(ins->operand(1));
                m_live.clear();
            } else if (op >= Op::KeepI32 && op <= Op::KeepFloat4) {
                // Keeping a value in a register reads no memory.
            } else if (op == Op::Label) {
                Live& saved = savedAt(ins);
                if (!(saved == m_live)) {
                    saved = m_live;
                    changed = true;
                }
            } else if (op == Op::Jump) {
                m_live.clear();
                m_live.add(savedAt(ins->operand(2)));
            } else if (op == Op::JumpIfTrue || op == Op::JumpIfFalse || op == Op::CallStubIfSet) {
                // The interrupt stub returns to the check, and its call may throw to a handler.
                escape(ins->operand(1));
                m_live.add(savedAt(ins->operand(2)));
            } else if (op >= Op::AddI32OrJump && op <= Op::SubQuadOrJump) {
                escape(ins->operand(1));
                escape(ins->operand(2));
                m_live.add(savedAt(ins->operand(3)));
            } else if (op == Op::JumpTable) {
                escape(ins->jumpTableIndex());
                m_live.clear();
                LirIns** targets = ins->jumpTableTargets();
                for (uint32_t i = 0; i < ins->jumpTableCount(); ++i) m_live.add(savedAt(targets[i]));
            } else if (op == Op::Exit || op == Op::ExitIfTrue || op == Op::ExitIfFalse || op == Op::ReservedExit ||
                       (op >= Op::AddI32OrExit && op <= Op::MulI32OrExit)) {
                // Whatever leaves the code here may read the whole frame.
                m_live.all();
            } else if (op == Op::AddQuad) {
                address(ins->operand(1), ins->operand(2));
                address(ins->operand(2), ins->operand(1));
            } else {
                operands(ins);
            }
        }
        return changed;
    }

    // After the last walk: whether a store of each area is still there.
    void survivors(DeadFrameStoreFilter::Result* result) {
        LirBackwardReader reader(m_buffer);
        while (LirIns* ins = reader.read()) {
            if (!lirIsStore(ins->opcode())) continue;
            int64_t offset = 0;
            LirIns* base = areaOf(ins->storeBase(), &offset);
            if (base != nullptr && base == m_frame.values) result->valueStoreKept = true;
            if (base != nullptr && base == m_frame.tags) result->tagStoreKept = true;
        }
    }

private:
    bool isArea(const LirIns* ins) const { return ins != nullptr && (ins == m_frame.values || ins == m_frame.tags); }

    // The area a base points into and the offset from its start: the area itself, or the area
    // plus a constant. Null for any other base.
    LirIns* areaOf(LirIns* base, int64_t* offset) const {
        *offset = 0;
        if (isArea(base)) return base;
        if (base != nullptr && base->opcode() == Op::AddQuad) {
            for (int n = 1; n <= 2; ++n) {
                if (isArea(base->operand(n)) && constantOffset(base->operand(3 - n), offset)) return base->operand(n);
            }
        }
        return nullptr;
    }

    void mark(LirIns* area, int64_t byte) {
        if (area == m_frame.values) {
            if (byte >= 0 && static_cast<size_t>(byte / 8) < m_live.cells.size())
                m_live.cells[byte / 8] = true;
            else
                m_live.cells.assign(m_live.cells.size(), true);
        } else {
            if (byte >= 0 && static_cast<size_t>(byte) < m_live.tags.size())
                m_live.tags[byte] = true;
            else
                m_live.tags.assign(m_live.tags.size(), true);
        }
    }

    void load(LirIns* base, int32_t displacement) {
        int64_t offset = 0;
        if (LirIns* area = areaOf(base, &offset)) mark(area, offset + displacement);
    }

    // True when the store is into a frame area and nothing after it reads what it writes.
    bool store(LirIns* ins) {
        escape(ins->storeValue());
        LirIns* base = ins->storeBase();
        if (!isArea(base)) return false;  // through a computed address: always kept
        const int32_t displacement = LirIns::accessDisplacement(ins->storeAccess());
        std::vector<bool>& bits = base == m_frame.values ? m_live.cells : m_live.tags;
        const int64_t index = base == m_frame.values ? displacement / 8 : displacement;
        // A cell's form is told by its tag, so a 32-bit store owns the whole cell: the upper half of
        // an int cell is never read as a value. A store wider than its cell or tag byte, or off a
        // cell's start, is kept as it is.
        const bool whole = base == m_frame.values ? displacement % 8 == 0 && ins->opcode() != Op::StoreFloat4
                                                  : ins->opcode() == Op::StoreI8;
        if (displacement < 0 || static_cast<size_t>(index) >= bits.size() || !whole) return false;
        if (bits[index]) {
            bits[index] = false;
            return false;
        }
        return true;
    }

    void call(LirIns* ins) {
        const HelperSignature* signature = ins->callSignature();
        LirIns* const* arguments = ins->callArguments();
        // An indirect call's entry point is one of the signature's arguments.
        const unsigned count = signature->argumentCount();
        for (unsigned i = 0; i < count; ++i) escape(arguments[i]);
        if (!signature->isPure() && m_frame.dispatcher != nullptr) m_live.add(savedAt(m_frame.dispatcher));
    }

    // An address of a cell (the area plus a constant) reads that cell; any other use of an
    // area's address reads the whole area.
    void address(LirIns* base, LirIns* other) {
        if (!isArea(base)) return;
        int64_t offset = 0;
        if (constantOffset(other, &offset)) {
            mark(base, offset);
        } else {
            escape(base);
        }
    }

    void escape(LirIns* value) {
        if (value == m_frame.values && value != nullptr) m_live.cells.assign(m_live.cells.size(), true);
        if (value == m_frame.tags && value != nullptr) m_live.tags.assign(m_live.tags.size(), true);
    }

    // The plain operands of value instructions.
    void operands(LirIns* ins) {
        switch (lirLayout(ins->opcode())) {
        case kLayoutOneOperand:
        case kLayoutSelector: escape(ins->operand(1)); break;
        case kLayoutTwoOperands:
            escape(ins->operand(1));
            escape(ins->operand(2));
            break;
        case kLayoutThreeOperands:
            for (int n = 1; n <= 3; ++n) escape(ins->operand(n));
            break;
        case kLayoutFourOperands:
            for (int n = 1; n <= 4; ++n) escape(ins->operand(n));
            break;
        default: break;
        }
    }

    Live& savedAt(LirIns* label) {
        auto [found, inserted] = m_saved.try_emplace(label, m_empty);
        return found->second;
    }

    LirChunkBuffer& m_buffer;
    const DeadFrameStoreFilter::Frame& m_frame;
    Live m_empty;
    Live m_live;
    std::unordered_map<LirIns*, Live> m_saved;
};

}  // namespace

DeadFrameStoreFilter::Result DeadFrameStoreFilter::run(LirChunkBuffer& buffer, const Frame& frame) {
    Result result;
    if (frame.values == nullptr && frame.tags == nullptr) return result;
    Walk walk(buffer, frame);
    // Saved sets only grow, so this ends.
    while (walk.run(false, &result)) {
    }
    walk.run(true, &result);
    walk.survivors(&result);
    return result;
}
