#include "core/capture/CameraInstanceManager.h"

#include <utility>

CameraInstanceManager::CameraInstanceManager(Devices devices) : m_devices(std::move(devices)) {}

std::vector<std::string> CameraInstanceManager::Names() const {
    return m_devices.names ? m_devices.names() : std::vector<std::string>{};
}

CameraInstance* CameraInstanceManager::GetInstance(int32_t index) {
    for (auto& instance : m_instances) {
        if (instance->index() == index) return instance.get();
    }
    CoreCamera* core = index >= 0 && m_devices.core ? m_devices.core(index) : nullptr;
    if (core == nullptr) return nullptr;
    const std::vector<std::string> names = Names();
    std::string name = size_t(index) < names.size() ? names[size_t(index)] : core->name();
    m_instances.push_back(std::make_unique<CameraInstance>(core, std::move(name), index));
    return m_instances.back().get();
}

void CameraInstanceManager::ProcessAll() {
    for (auto& instance : m_instances) instance->Process();
}
