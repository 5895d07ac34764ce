#include "vm/memory/ObserverList.h"

#include "vm/memory/GCHeap.h"
#include "vm/memory/VMPlatform.h"

#include <cstring>

namespace zvm {

ObserverList::~ObserverList() { platformFree(m_items); }

bool ObserverList::add(void* item) {
    if (m_holes && m_iterating == 0) {
        compact();
    }
    if (m_count == m_capacity) {
        uint64_t newCapacity = uint64_t{m_capacity} + kGrowth;
        if (newCapacity > UINT32_MAX || newCapacity * sizeof(void*) > UINT32_MAX) {
            GCHeap::signalObjectTooLarge();
        }
        auto** grown = static_cast<void**>(platformMalloc(newCapacity * sizeof(void*)));
        if (grown == nullptr) {
            return false;
        }
        std::memset(grown, 0, newCapacity * sizeof(void*));
        if (m_items != nullptr) {
            std::memcpy(grown, m_items, m_capacity * sizeof(void*));
        }
        platformFree(m_items);
        m_items = grown;
        m_capacity = static_cast<uint32_t>(newCapacity);
    }
    uint32_t slot = m_count;
    if (m_holes) {
        for (slot = 0; slot < m_capacity && m_items[slot] != nullptr; ++slot) {
        }
    }
    m_items[slot] = item;
    ++m_count;
    return true;
}

uint32_t ObserverList::nextAfter(uint32_t index) const {
    for (uint32_t i = index + 1; i < m_capacity; ++i) {
        if (m_items[i] != nullptr) {
            return i;
        }
    }
    return 0;
}

void ObserverList::remove(void* item) {
    if (m_holes && m_iterating == 0) {
        compact();
    }
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (m_items[i] != item) {
            continue;
        }
        if (i == m_rotor) {
            m_rotor = nextAfter(i);
        }
        m_items[i] = nullptr;
        --m_count;
        bool wasLast = true;
        for (uint32_t j = i + 1; j < m_capacity; ++j) {
            if (m_items[j] != nullptr) {
                wasLast = false;
            }
        }
        if (!wasLast) {
            m_holes = true;
        }
        return;
    }
}

void ObserverList::compact() {
    uint32_t to = 0;
    for (uint32_t from = 0; from < m_capacity; ++from) {
        if (m_items[from] == nullptr) {
            continue;
        }
        if (from != to) {
            m_items[to] = m_items[from];
            m_items[from] = nullptr;
            if (m_rotor == from) {
                m_rotor = to;
            }
        }
        ++to;
    }
    m_holes = false;
}

}  // namespace zvm
