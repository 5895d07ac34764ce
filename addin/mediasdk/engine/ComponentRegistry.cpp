#include "mediasdk/engine/ComponentRegistry.h"

namespace mediasdk {

bool ComponentRegistry::add(MediaComponent* component, int32_t typeId) {
    kernel::MutexLocker lock(&m_mutex);
    return m_entries.append(RegistryEntry{component, typeId});
}

bool ComponentRegistry::remove(MediaComponent* component) {
    kernel::MutexLocker lock(&m_mutex);
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        if (m_entries[i].component == component) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

uint32_t ComponentRegistry::count() {
    kernel::MutexLocker lock(&m_mutex);
    return m_entries.count();
}

RegistryEntry ComponentRegistry::entryAt(uint32_t n) {
    kernel::MutexLocker lock(&m_mutex);
    if (n >= m_entries.count()) return RegistryEntry{nullptr, 0};
    return m_entries[n];
}

}  // namespace mediasdk
