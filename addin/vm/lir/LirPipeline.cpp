#include "vm/lir/LirPipeline.h"

#include <new>

namespace {

RedundancyFilter* makeFilter(JitArena& arena, LirStage* next, const LirConfig* config) {
    if (config == nullptr || !config->redundancyFilter) {
        return nullptr;
    }
    void* memory = arena.alloc(sizeof(RedundancyFilter));
    return new (memory) RedundancyFilter(next, LirPipeline::kRegionCount, arena, config);
}

}  // namespace

LirPipeline::LirPipeline(JitArena& arena, LirChunkBuffer& buffer, const LirConfig* config, LirStage* front)
    : m_recorder(buffer, config), m_last(&m_recorder), m_splice(&m_last),
      m_filter(makeFilter(arena, &m_splice, config)),
      m_folder(m_filter != nullptr ? static_cast<LirStage*>(m_filter) : &m_splice), m_head(&m_folder) {
    if (front != nullptr) {
        front->setNext(&m_folder);
        m_head = front;
    }
}
