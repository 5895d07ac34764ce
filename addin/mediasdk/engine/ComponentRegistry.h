#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

class MediaComponent;

struct RegistryEntry {
    MediaComponent* component;
    int32_t typeId;
};

// The live components with their type ids in the order of registration. Every read and change
// holds the recursive mutex.
class ComponentRegistry {
public:
    // False when the array is at its limit.
    bool add(MediaComponent* component, int32_t typeId);
    // Removes the first entry of component; later entries move up. False when none was found.
    bool remove(MediaComponent* component);
    uint32_t count();
    // Entry n under the mutex; a component of null past the end.
    RegistryEntry entryAt(uint32_t n);
    kernel::Mutex* mutex() { return &m_mutex; }

private:
    kernel::Array<RegistryEntry> m_entries;
    kernel::Mutex m_mutex;
};

}  // namespace mediasdk
