#include "core/groupcore/BufferAdapter.h"

#include <algorithm>
#include <string_view>

bool BufferAdapter::copyOut(const void* context, uint8_t** bytes, uint32_t* length) {
    *bytes = nullptr;
    *length = 0;
    const auto* name = static_cast<const std::string_view*>(context);
    if (name == nullptr || name->empty()) return true;
    *bytes = static_cast<uint8_t*>(RtmfpAllocZeroed(name->size()));
    std::copy(name->begin(), name->end(), *bytes);
    *length = static_cast<uint32_t>(name->size());
    return true;
}

bool BufferAdapter::makeBuffer(const uint8_t* /*bytes*/, uint32_t /*length*/, uint64_t* key) {
    // The group finds a stream's name in the stream itself; the key only marks it accepted.
    *key = 0;
    return true;
}

void BufferAdapter::releaseBuffer(uint64_t /*key*/) {}
