#include "core/ClipEvents.h"

namespace {
constexpr char kUp[] = "_up";
constexpr char kOver[] = "_over";
constexpr char kDown[] = "_down";
}  // namespace

const char* ClipEventFrameLabel(int eventIndex, bool flag) {
    switch (eventIndex) {
    case kEventPress:
    case kEventDragOver: return kDown;
    case kEventRelease:
    case kEventRollOver: return kOver;
    case kEventReleaseOutside:
    case kEventRollOut: return kUp;
    case kEventDragOut: return flag ? kUp : kOver;
    default: return nullptr;
    }
}

bool IsClipEventIndex(int eventIndex) {
    return (eventIndex >= kEventLoad && eventIndex <= kEventDragOut) || eventIndex == kEventConstruct;
}

bool IsTextFieldEventIndex(int eventIndex) { return eventIndex == kEventChanged || eventIndex == kEventScroller; }
