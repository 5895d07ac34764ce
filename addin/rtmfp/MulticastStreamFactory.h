#pragma once

#include <cstdint>

#include "rtmfp/RtmfpObject.h"

// What a group's owner says of its multicast streams: the owner metadata a publisher announces
// for the owner's stream context, and the owner's key for the owner metadata of a stream a
// neighbour announced. The base announces no owner metadata and accepts every stream (key 0).
class MulticastStreamFactory : public RtmfpObject {
public:
    MulticastStreamFactory() = default;
    ~MulticastStreamFactory() override = default;

    // *bytes: an allocation of *length bytes freed with RtmfpFree, or null for none. False refuses
    // the stream.
    virtual bool copyOut(const void* context, uint8_t** bytes, uint32_t* length);
    // False refuses the announced stream.
    virtual bool makeBuffer(const uint8_t* bytes, uint32_t length, uint64_t* key);
    // The stream of that key is gone.
    virtual void releaseBuffer(uint64_t key);
};
