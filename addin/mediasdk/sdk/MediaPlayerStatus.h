#pragma once

#include "mediasdk/sdk/KSDKEvent.h"

namespace mediasdk {

// Whether a player may go from one status to another. Staying is always allowed (it posts
// nothing, IDLE aside); RELEASED is final; ERROR and RELEASED are reachable from every other
// status; the rest follows load, prepare, play, pause, seek, completion, reset, suspend and
// restore, and a loader's item being taken over (INITIALIZED back to INITIALIZING, PREPARED or
// PAUSED back to PREPARING).
bool isAllowedStatusChange(MediaPlayerStatus from, MediaPlayerStatus to);

const char* mediaPlayerStatusName(MediaPlayerStatus status);

}  // namespace mediasdk
