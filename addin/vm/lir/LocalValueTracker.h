#pragma once
// The head of the translator's writer chain: remembers the last value and tag stored to each
// local slot of the frame, so that a load of a local gives the stored instruction back, and
// which instructions are known not to be null, so that null checks can be left out.

#include "vm/lir/JitArena.h"
#include "vm/lir/JitBitSet.h"
#include "vm/lir/LirStage.h"

#include <cstdint>

class LocalValueTracker : public LirStage {
public:
    static constexpr uint32_t kMaxNonNullBuckets = 16700;
    static constexpr unsigned kSlotShift = 3;  // locals are 8 bytes

    // restLocal: the local holding a lazily built rest or arguments array, or an index that
    // matches nothing.
    LocalValueTracker(LirStage* next, JitArena& arena, uint32_t nvars, uint32_t scopeBase, uint32_t stackBase,
                      uint32_t restLocal, uint32_t codeLength);

    // The instructions that address the locals area and the tag area, and the size of a tag
    // cell as a shift (0 for byte tags).
    void setBases(LirIns* varsBase, LirIns* tagsBase, unsigned tagShift) {
        m_varsBase = varsBase;
        m_tagsBase = tagsBase;
        m_tagShift = tagShift;
    }
    // The helper that builds the rest array: calling it replaces restLocal's value.
    void setLazyRestHelper(const HelperSignature* helper) { m_lazyRestHelper = helper; }

    // Where other edges join: the values and tags last stored are no longer known.
    void forgetValues();

    bool isNonNull(const LirIns* ins) const;
    void addNonNull(const LirIns* ins);
    bool localKnownNonNull(uint32_t slot) const { return m_nonNullLocals.get(static_cast<int32_t>(slot)); }
    // Cleared where straight-line code ends.
    bool live() const { return m_live != 0; }
    // How many labels were put so far: facts of a block hold while it stays the same.
    uint32_t labelsPut() const { return m_labelsPut; }

    // What the verifier's frame state says at a point the translator re-synchronises at:
    // depths, whether the point is a backward-branch or catch target, and, per frame slot,
    // whether it holds a value known not to be null whose type is not Boolean, int, Number or
    // uint (nonNullPointer(context, slot)).
    struct FrameFacts {
        uint32_t scopeDepth;
        uint32_t stackDepth;
        bool flagged;
        bool (*nonNullPointer)(const void* context, uint32_t slot);
        const void* context;
    };
    void initFromFrameState(const FrameFacts& facts);

    // What the edges into a label not yet placed agree on: per frame slot the value and the tag
    // (null: they differ or are unknown) and whether it is known not to be null.
    struct EdgeFacts {
        LirIns** values;
        LirIns** tags;
        uint8_t* nonNull;
        uint32_t edges;
    };
    // Arena memory, zeroed: no edge yet.
    EdgeFacts* newEdgeFacts();
    // Records the current state on one more edge into the label (a branch, a table entry, or
    // falling into it).
    void mergeInto(EdgeFacts& facts);
    // At a label: forgets every value, tag and non-null fact, then takes on what all of its edges
    // agree on (none: nothing) unless frame.flagged (a loop head or a handler's entry, whose
    // later edges are not seen yet), and the frame state's non-null slots.
    void placeLabel(const EdgeFacts* facts, const FrameFacts& frame);

    LirIns* put0(LirOpcode op) override;
    LirIns* put1(LirOpcode op, LirIns* a) override;
    LirIns* putBranch(LirOpcode op, LirIns* condition, LirIns* target) override;
    LirIns* putJumpTable(LirIns* index, uint32_t count) override;
    LirIns* putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) override;
    LirIns* putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) override;
    LirIns* putCall(const HelperSignature* signature, LirIns* const* arguments) override;

private:
    struct Entry {
        const LirIns* ins;
        uint32_t epoch;  // facts of an older epoch were forgotten at a label
        Entry* next;
    };
    // The bucket's list with the forgotten entries cut off (newer entries come first).
    Entry* liveEntries(uint32_t bucket) const;
    uint32_t bucketOf(const LirIns* ins) const;
    // The local slot a displacement names, or nvars when it names none.
    uint32_t slotOf(int32_t displacement, unsigned shift) const;

    JitArena& m_arena;
    LirIns** m_values;
    LirIns** m_tags;
    Entry** m_nonNull;
    uint32_t m_bucketCount;
    JitBitSet m_nonNullLocals;
    LirIns* m_varsBase = nullptr;
    LirIns* m_tagsBase = nullptr;
    unsigned m_tagShift = 0;
    uint32_t m_nvars;
    uint32_t m_scopeBase;
    uint32_t m_stackBase;
    uint32_t m_restLocal;
    const HelperSignature* m_lazyRestHelper = nullptr;
    uint16_t m_live = 1;
    uint32_t m_epoch = 0;
    uint32_t m_labelsPut = 0;
};
