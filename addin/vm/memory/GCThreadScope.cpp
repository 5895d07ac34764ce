#include "vm/memory/GCThreadScope.h"

#include "vm/memory/GC.h"

namespace zvm {
namespace {
thread_local GC* tCurrentGC = nullptr;
}

GC* GCThreadScope::current() { return tCurrentGC; }

GCThreadScope::GCThreadScope(GC* gc, bool tryOnly) {
    if (gc == nullptr || gc == tCurrentGC) {
        return;
    }
    if (gc->threadEnter(this, true, tryOnly)) {
        m_gc = gc;
        m_previous = tCurrentGC;
        tCurrentGC = gc;
    }
}

GCThreadScope::~GCThreadScope() {
    if (m_gc == nullptr) {
        return;
    }
    GC* gc = m_gc;
    m_gc = nullptr;
    tCurrentGC = m_previous;
    gc->threadLeave(true, m_previous);
}

void GCThreadScope::Unwind() {
    if (m_gc == nullptr) {
        return;
    }
    GC* gc = m_gc;
    m_gc = nullptr;
    tCurrentGC = m_previous;
    gc->onAbort();
}

}  // namespace zvm
