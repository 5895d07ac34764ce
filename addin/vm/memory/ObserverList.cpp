#include "vm/memory/ObserverList.h"

#include "vm/memory/VMPlatform.h"

#include <cstring>

namespace zvm {

ObserverList::~ObserverList() { platformFree(items_); }

bool ObserverList::add(void* item) {
    if (holes_ && iterating_ == 0) {
        compact();
    }
    if (count_ == capacity_) {
        uint64_t newCapacity = uint64_t{capacity_} + kGrowth;
        if (newCapacity > UINT32_MAX || newCapacity * sizeof(void*) > UINT32_MAX) {
            return false;
        }
        auto** grown = static_cast<void**>(platformMalloc(newCapacity * sizeof(void*)));
        if (grown == nullptr) {
            return false;
        }
        std::memset(grown, 0, newCapacity * sizeof(void*));
        if (items_ != nullptr) {
            std::memcpy(grown, items_, capacity_ * sizeof(void*));
        }
        platformFree(items_);
        items_ = grown;
        capacity_ = static_cast<uint32_t>(newCapacity);
    }
    uint32_t slot = count_;
    if (holes_) {
        for (slot = 0; slot < capacity_ && items_[slot] != nullptr; ++slot) {
        }
    }
    items_[slot] = item;
    ++count_;
    return true;
}

uint32_t ObserverList::nextAfter(uint32_t index) const {
    for (uint32_t i = index + 1; i < capacity_; ++i) {
        if (items_[i] != nullptr) {
            return i;
        }
    }
    return 0;
}

void ObserverList::remove(void* item) {
    if (holes_ && iterating_ == 0) {
        compact();
    }
    for (uint32_t i = 0; i < capacity_; ++i) {
        if (items_[i] != item) {
            continue;
        }
        if (i == rotor_) {
            rotor_ = nextAfter(i);
        }
        items_[i] = nullptr;
        --count_;
        bool wasLast = true;
        for (uint32_t j = i + 1; j < capacity_; ++j) {
            if (items_[j] != nullptr) {
                wasLast = false;
            }
        }
        if (!wasLast) {
            holes_ = true;
        }
        return;
    }
}

void ObserverList::compact() {
    uint32_t to = 0;
    for (uint32_t from = 0; from < capacity_; ++from) {
        if (items_[from] == nullptr) {
            continue;
        }
        if (from != to) {
            items_[to] = items_[from];
            items_[from] = nullptr;
            if (rotor_ == from) {
                rotor_ = to;
            }
        }
        ++to;
    }
    holes_ = false;
}

}  // namespace zvm
