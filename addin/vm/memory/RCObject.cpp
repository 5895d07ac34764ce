#include "vm/memory/RCObject.h"

namespace zvm {

RCObject::RCObject() { GC::GetGC(this)->zct().add(this); }

RCObject::~RCObject() {
    if ((composite & kInZCT) != 0) {
        GC::GetGC(this)->zct().remove(this);
    }
    composite = 0;
}

void RCObject::incrementRef() {
    uint32_t w = composite;
    if (w == 0 || (w & kSticky) != 0) {
        return;
    }
    ++w;
    if ((w & kCountMask) == kStickyCount) {
        composite = w | kSticky;
        return;
    }
    composite = w;
    if ((w & kInZCT) != 0) {
        GC::GetGC(this)->zct().remove(this);
    }
}

void RCObject::decrementRef() {
    uint32_t w = composite;
    if (w == 0 || (w & kCountMask) == 1 || (w & kSticky) != 0) {
        return;
    }
    composite = --w;
    if ((w & kCountMask) == 1) {
        GC::GetGC(this)->zct().add(this);
    }
}

}  // namespace zvm
