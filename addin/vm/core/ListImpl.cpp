#include "vm/core/ListImpl.h"

#include <random>

namespace {
uint32_t drawKey() {
    std::random_device device;
    return device();
}
}  // namespace

uint32_t listKey() {
    static const uint32_t key = drawKey();
    return key;
}
