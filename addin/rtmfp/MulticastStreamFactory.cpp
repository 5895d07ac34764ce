#include "rtmfp/MulticastStreamFactory.h"

bool MulticastStreamFactory::copyOut(const void* /*context*/, uint8_t** bytes, uint32_t* length) {
    *bytes = nullptr;
    *length = 0;
    return true;
}

bool MulticastStreamFactory::makeBuffer(const uint8_t* /*bytes*/, uint32_t /*length*/, uint64_t* key) {
    *key = 0;
    return true;
}

void MulticastStreamFactory::releaseBuffer(uint64_t /*key*/) {}
