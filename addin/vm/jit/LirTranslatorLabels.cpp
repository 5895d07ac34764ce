// Known values across labels: each edge into a block not yet placed records what the value
// tracker knows (values and tags of the cells, which cells hold values known not to be null);
// the block takes on what every edge agrees on. A loop head or a handler's entry has edges the
// translation has not reached yet, so it takes on nothing but what the verifier knows.
#include "vm/jit/LirTranslator.h"

#include "vm/exec/FrameState.h"
#include "vm/exec/OsrState.h"

void LirTranslator::mergeEdge(uint32_t target) {
    LocalValueTracker::EdgeFacts*& facts = m_edgeFacts[target];
    if (facts == nullptr) facts = m_tracker->newEdgeFacts();
    m_tracker->mergeInto(*facts);
}

void LirTranslator::placeBlockLabel(FrameState* state, uint32_t offset) {
    // Falling into the block is an edge too.
    if (m_open) mergeEdge(offset);
    const auto found = m_edgeFacts.find(offset);
    const LocalValueTracker::EdgeFacts* facts = found != m_edgeFacts.end() ? found->second : nullptr;
    const bool osrEntry = m_osr != nullptr && m_osr->pc == state->pc;
    LocalValueTracker::FrameFacts frame{state->scopeDepth, state->stackDepth,
                                        state->targetOfBackwardBranch != 0 || state->catchTarget != 0 || osrEntry,
                                        [](const void* context, uint32_t slot) {
                                            // Pointers the verifier knows are not null; a cell of several forms is read
                                            // by its tag.
                                            auto* s = static_cast<FrameState*>(const_cast<void*>(context));
                                            const uint8_t form = storageOf(s->value(slot).traits);
                                            return s->value(slot).notNull != 0 && !mixedAt(s, slot) &&
                                                   !isInt32Storage(form) && form != Traits::kStoreDouble;
                                        },
                                        state};
    m_tracker->placeLabel(facts, frame);
}
