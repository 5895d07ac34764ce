#pragma once
// The least host a stream under a fuzz target needs: a clock standing at 0, an audio-callback
// lock, and status events that go nowhere.
#include "core/TMutex.h"
#include "core/video/NetStreamHost.h"

class FuzzStreamHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return 0; }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    PlatformCriticalSection audioLock;
};
