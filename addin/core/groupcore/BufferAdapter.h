#pragma once

#include <cstdint>

#include "rtmfp/MulticastStreamFactory.h"

// The registry's stream factory, installed in every group it joins: a publisher's stream context
// is its name (a std::string_view), which becomes the owner metadata it announces; every name a
// neighbour announces is accepted.
class BufferAdapter : public MulticastStreamFactory {
public:
    BufferAdapter() = default;
    ~BufferAdapter() override = default;

    bool copyOut(const void* context, uint8_t** bytes, uint32_t* length) override;
    bool makeBuffer(const uint8_t* bytes, uint32_t length, uint64_t* key) override;
    void releaseBuffer(uint64_t key) override;
};
