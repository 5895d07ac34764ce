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
        gc_ = gc;
        previous_ = tCurrentGC;
        tCurrentGC = gc;
    }
}

GCThreadScope::~GCThreadScope() {
    if (gc_ == nullptr) {
        return;
    }
    GC* gc = gc_;
    gc_ = nullptr;
    tCurrentGC = previous_;
    gc->threadLeave(true, previous_);
}

void GCThreadScope::Unwind() {
    if (gc_ == nullptr) {
        return;
    }
    GC* gc = gc_;
    gc_ = nullptr;
    tCurrentGC = previous_;
    gc->onAbort();
}

}  // namespace zvm
