#pragma once

#include <sys/socket.h>

#include "rtmfp/RtmfpObject.h"

// What the instance needs of its owner: the clock, posted work items, sockets that can send.
// Every call comes from the owner's network thread and returns without blocking.
class RtmfpHost {
public:
    virtual ~RtmfpHost() = default;
    // Milliseconds, a wrapping 32-bit clock.
    virtual uint32_t now() = 0;
    // The earliest timer moved to deadline.
    virtual void scheduleWakeup(uint32_t deadline) { (void)deadline; }
    // Later, on the network thread: Instance::runWorkItem (type, object).
    virtual void post(int32_t type, RtmfpObject* object, void* argument) = 0;
    // The interface has something to send: call Instance::serviceInterface when it can.
    virtual void wantWrite(int32_t interfaceId) = 0;
    virtual bool sendDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* address, uint32_t addressLength,
                              int32_t interfaceId) = 0;
    // Work item 13: the instance has shut down.
    virtual void onInstanceClosed() {}
};
