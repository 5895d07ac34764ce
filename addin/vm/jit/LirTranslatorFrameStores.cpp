#include "vm/jit/LirTranslator.h"
#include "vm/lir/DeadFrameStoreFilter.h"

// The cells and tags are written freely during translation; what no load, handler, exit or
// escaping address can observe goes now, so straight-line frame traffic costs nothing.
void LirTranslator::removeDeadFrameStores(LirIns* dispatcher) {
    DeadFrameStoreFilter::Frame frame;
    frame.values = m_frame;
    frame.tags = m_tags;
    frame.dispatcher = dispatcher;
    const DeadFrameStoreFilter::Result result = DeadFrameStoreFilter::run(m_buffer, frame);
    m_deadFrameStores = result.removed;
    // A surviving store must find its area still there at the end of the method (the dispatcher
    // keeps both already).
    if (dispatcher == nullptr) {
        if (result.valueStoreKept) head().put1(LirOpcode::KeepQuad, m_frame);
        if (result.tagStoreKept) head().put1(LirOpcode::KeepQuad, m_tags);
    }
}
