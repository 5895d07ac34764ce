#include "vm/lir/LocalValueTracker.h"

#include <algorithm>
#include <cstring>

LocalValueTracker::LocalValueTracker(LirStage* next, JitArena& arena, uint32_t nvars, uint32_t scopeBase,
                                     uint32_t stackBase, uint32_t restLocal, uint32_t codeLength)
    : LirStage(next), m_arena(arena), m_values(arena.allocArray<LirIns*>(nvars == 0 ? 1 : nvars)),
      m_tags(arena.allocArray<LirIns*>(nvars == 0 ? 1 : nvars)),
      m_bucketCount(std::max<uint32_t>(1, std::min(codeLength, kMaxNonNullBuckets))),
      m_nonNullLocals(arena, static_cast<int32_t>(nvars)), m_nvars(nvars), m_scopeBase(scopeBase),
      m_stackBase(stackBase), m_restLocal(restLocal) {
    std::memset(m_values, 0, (nvars == 0 ? 1 : nvars) * sizeof(LirIns*));
    std::memset(m_tags, 0, (nvars == 0 ? 1 : nvars) * sizeof(LirIns*));
    m_nonNull = arena.allocArray<Entry*>(m_bucketCount);
    std::memset(m_nonNull, 0, m_bucketCount * sizeof(Entry*));
}

void LocalValueTracker::forgetValues() {
    std::memset(m_values, 0, (m_nvars == 0 ? 1 : m_nvars) * sizeof(LirIns*));
    std::memset(m_tags, 0, (m_nvars == 0 ? 1 : m_nvars) * sizeof(LirIns*));
}

LocalValueTracker::EdgeFacts* LocalValueTracker::newEdgeFacts() {
    const uint32_t n = m_nvars == 0 ? 1 : m_nvars;
    auto* facts = static_cast<EdgeFacts*>(m_arena.alloc(sizeof(EdgeFacts)));
    *facts =
        EdgeFacts{m_arena.allocArray<LirIns*>(n), m_arena.allocArray<LirIns*>(n), m_arena.allocArray<uint8_t>(n), 0};
    std::memset(facts->values, 0, n * sizeof(LirIns*));
    std::memset(facts->tags, 0, n * sizeof(LirIns*));
    std::memset(facts->nonNull, 0, n);
    return facts;
}

void LocalValueTracker::mergeInto(EdgeFacts& facts) {
    for (uint32_t slot = 0; slot < m_nvars; ++slot) {
        // A slot holding a checked value is not null on this edge, whatever its own bit says.
        const bool nonNull = slot != m_restLocal && (m_nonNullLocals.get(static_cast<int32_t>(slot)) ||
                                                     (m_values[slot] != nullptr && isNonNull(m_values[slot])));
        if (facts.edges == 0) {
            facts.values[slot] = m_values[slot];
            facts.tags[slot] = m_tags[slot];
            facts.nonNull[slot] = nonNull ? 1 : 0;
            continue;
        }
        if (facts.values[slot] != m_values[slot]) facts.values[slot] = nullptr;
        if (facts.tags[slot] != m_tags[slot]) facts.tags[slot] = nullptr;
        if (!nonNull) facts.nonNull[slot] = 0;
    }
    ++facts.edges;
}

void LocalValueTracker::placeLabel(const EdgeFacts* facts, const FrameFacts& frame) {
    forgetValues();
    ++m_epoch;  // the checked values of before are not known on every edge
    const bool adopt = !frame.flagged && facts != nullptr && facts->edges != 0;
    for (uint32_t slot = 0; slot < m_nvars; ++slot) {
        auto bit = static_cast<int32_t>(slot);
        m_nonNullLocals.clear(bit);
        if (adopt) {
            m_values[slot] = facts->values[slot];
            m_tags[slot] = facts->tags[slot];
        }
        const bool live =
            slot < m_scopeBase + frame.scopeDepth || (slot >= m_stackBase && slot < m_stackBase + frame.stackDepth);
        if (!live || slot == m_restLocal) continue;
        if (frame.nonNullPointer(frame.context, slot) || (adopt && facts->nonNull[slot] != 0)) {
            m_nonNullLocals.set(bit);
            addNonNull(m_values[slot]);
        }
    }
}

uint32_t LocalValueTracker::bucketOf(const LirIns* ins) const {
    auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ins));
    uint64_t rotated = bits >> 3 | bits << 61;
    return static_cast<uint32_t>(rotated % m_bucketCount);
}

LocalValueTracker::Entry* LocalValueTracker::liveEntries(uint32_t bucket) const {
    Entry** link = &m_nonNull[bucket];
    while (*link != nullptr && (*link)->epoch == m_epoch) link = &(*link)->next;
    *link = nullptr;
    return m_nonNull[bucket];
}

bool LocalValueTracker::isNonNull(const LirIns* ins) const {
    for (Entry* entry = liveEntries(bucketOf(ins)); entry != nullptr; entry = entry->next) {
        if (entry->ins == ins) {
            return true;
        }
    }
    return false;
}

void LocalValueTracker::addNonNull(const LirIns* ins) {
    if (ins == nullptr || isNonNull(ins)) {
        return;
    }
    uint32_t bucket = bucketOf(ins);
    auto* entry = static_cast<Entry*>(m_arena.alloc(sizeof(Entry)));
    *entry = Entry{ins, m_epoch, liveEntries(bucket)};
    m_nonNull[bucket] = entry;
}

uint32_t LocalValueTracker::slotOf(int32_t displacement, unsigned shift) const {
    if (displacement < 0 || (displacement & ((1 << shift) - 1)) != 0) {
        return m_nvars;
    }
    uint32_t slot = static_cast<uint32_t>(displacement) >> shift;
    return slot < m_nvars ? slot : m_nvars;
}

void LocalValueTracker::initFromFrameState(const FrameFacts& facts) {
    for (uint32_t slot = 0; slot < m_nvars; ++slot) {
        auto bit = static_cast<int32_t>(slot);
        bool live =
            slot < m_scopeBase + facts.scopeDepth || (slot >= m_stackBase && slot < m_stackBase + facts.stackDepth);
        if (!live) {
            m_nonNullLocals.clear(bit);
            continue;
        }
        bool nonNull = facts.nonNullPointer(facts.context, slot);
        if (facts.flagged) {
            if (nonNull) {
                m_nonNullLocals.set(bit);
            } else {
                m_nonNullLocals.clear(bit);
            }
            continue;
        }
        // Elsewhere a fact is only ever added.
        if (nonNull || m_nonNullLocals.get(bit)) {
            m_nonNullLocals.set(bit);
            if (slot != m_restLocal) {
                addNonNull(m_values[slot]);
            }
        }
    }
}

LirIns* LocalValueTracker::put0(LirOpcode op) {
    if (op == LirOpcode::RegisterRelease) {
        m_live = 0;
    }
    if (op == LirOpcode::Label) ++m_labelsPut;
    return m_next->put0(op);
}

LirIns* LocalValueTracker::put1(LirOpcode op, LirIns* a) {
    if (op >= LirOpcode::RetI32 && op <= LirOpcode::RetFloat4) {
        m_live = 0;
    }
    return m_next->put1(op, a);
}

LirIns* LocalValueTracker::putBranch(LirOpcode op, LirIns* condition, LirIns* target) {
    if (op == LirOpcode::Jump) {
        m_live = 0;
    }
    return m_next->putBranch(op, condition, target);
}

LirIns* LocalValueTracker::putJumpTable(LirIns* index, uint32_t count) {
    m_live = 0;
    return m_next->putJumpTable(index, count);
}

LirIns* LocalValueTracker::putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions,
                                   LirLoadKind kind) {
    uint32_t slot = slotOf(displacement, base == m_varsBase ? kSlotShift : m_tagShift);
    if (base == nullptr || slot == m_nvars || (base != m_varsBase && base != m_tagsBase)) {
        return m_next->putLoad(op, base, displacement, regions, kind);
    }
    LirIns** cache = base == m_varsBase ? m_values : m_tags;
    if (cache[slot] != nullptr) {
        return cache[slot];
    }
    LirIns* ins = m_next->putLoad(op, base, displacement, regions, kind);
    cache[slot] = ins;
    if (base == m_varsBase && m_nonNullLocals.get(static_cast<int32_t>(slot)) && slot != m_restLocal) {
        addNonNull(ins);
    }
    return ins;
}

LirIns* LocalValueTracker::putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) {
    uint32_t slot = slotOf(displacement, base == m_varsBase ? kSlotShift : m_tagShift);
    if (base != nullptr && slot != m_nvars) {
        if (base == m_varsBase) {
            m_values[slot] = value;
            if (isNonNull(value)) {
                m_nonNullLocals.set(static_cast<int32_t>(slot));
            } else {
                m_nonNullLocals.clear(static_cast<int32_t>(slot));
            }
        } else if (base == m_tagsBase) {
            m_tags[slot] = value;
        }
    }
    return m_next->putStore(op, value, base, displacement, regions);
}

LirIns* LocalValueTracker::putCall(const HelperSignature* signature, LirIns* const* arguments) {
    if (signature == m_lazyRestHelper && m_restLocal < m_nvars) {
        m_values[m_restLocal] = nullptr;
    }
    return m_next->putCall(signature, arguments);
}
