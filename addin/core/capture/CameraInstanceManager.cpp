#include "core/capture/CameraInstanceManager.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/Security/SecurityContext.h"
#include "platform/PlayerTrace.h"

namespace {

// The device's display name at a decimal identifier, or the core's name.
std::string DisplayName(const std::vector<std::optional<std::string>>& names, const std::string& id,
                        const CoreCamera* core) {
    size_t index = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
    if (error == std::errc() && end == id.data() + id.size() && index < names.size() && names[index])
        return *names[index];
    PlatformCamera* device = core->device();
    return device != nullptr ? device->GetName() : core->name();
}

// The identifier as a number; 0 when it is not one.
int32_t IndexOf(const std::string& id) {
    int32_t index = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
    return error == std::errc() && end == id.data() + id.size() ? index : 0;
}

}  // namespace

CameraInstanceManager::CameraInstanceManager(Devices devices) : m_devices(std::move(devices)) {}

CameraInstanceManager::~CameraInstanceManager() { Clear(); }

std::vector<std::optional<std::string>> CameraInstanceManager::Names() const {
    return m_devices.names ? m_devices.names() : std::vector<std::optional<std::string>>{};
}

std::vector<std::optional<std::string>> CameraInstanceManager::GetNames() {
    if (m_devices.rescan) m_devices.rescan();
    return Names();
}

std::string CameraInstanceManager::DefaultCameraName() const {
    std::string name = m_devices.defaultName ? m_devices.defaultName() : std::string();
    return name.empty() ? "0" : name;
}

CameraInstance* CameraInstanceManager::GetCamera(const char* name, const SecurityContext* caller) {
    const bool usesDefault = name == nullptr;
    std::string id;
    if (!usesDefault) {
        id = name;
    } else {
        for (const auto& instance : m_instances) {
            if (instance->usesDefault()) {
                id = instance->identifier();
                break;
            }
        }
        if (id.empty()) id = DefaultCameraName();
    }
    CoreCamera* core = m_devices.find ? m_devices.find(id) : nullptr;
    if (core == nullptr) return nullptr;
    for (const auto& instance : m_instances) {
        if (instance->core() != core || instance->usesDefault() != usesDefault) continue;
        // Content of another domain does not share the settings and events of this one's camera.
        const SecurityContext* owner = instance->securityContext();
        if (caller != nullptr && owner == nullptr) PlayerTrace("SecurityContext is NULL\n");
        if (caller == nullptr || owner == nullptr || SecurityContext::CanAccess(caller, owner)) return instance.get();
    }
    auto instance = std::make_unique<CameraInstance>(core, DisplayName(Names(), id, core), IndexOf(core->name()));
    instance->SetIdentity(m_nextSerial++, core->name(), usesDefault);
    instance->SetSecurityContext(caller);
    if (m_wake) instance->SetWake(m_wake);
    m_instances.insert(m_instances.begin(), std::move(instance));
    return m_instances.front().get();
}

CameraInstance* CameraInstanceManager::FindInstance(uint32_t serial) const {
    for (const auto& instance : m_instances) {
        if (instance->serial() == serial) return instance.get();
    }
    return nullptr;
}

void CameraInstanceManager::RebindDefaultInstances() {
    const bool follows = std::any_of(m_instances.begin(), m_instances.end(),
                                     [](const auto& instance) { return instance->usesDefault(); });
    if (!follows) return;
    const std::string id = DefaultCameraName();
    CoreCamera* core = m_devices.find ? m_devices.find(id) : nullptr;
    if (core == nullptr) return;
    const std::string name = DisplayName(Names(), id, core);
    for (auto& instance : m_instances) {
        if (instance->usesDefault()) instance->Rebind(core, name, IndexOf(core->name()));
    }
}

void CameraInstanceManager::ReleaseRemovedDevice() {
    if (m_devices.rescan) m_devices.rescan();
}

bool CameraInstanceManager::IsScreenSharingActive() const {
    for (const auto& instance : m_instances) {
        PlatformCamera* device = instance->core()->device();
        if (device != nullptr && device->kind() == PlatformCamera::kKindScreen)
            return device->IsActive() || device->IsPaused();
    }
    return false;
}

bool CameraInstanceManager::ProcessAll() {
    const bool cameras = std::exchange(m_cameraPrivacyChanged, false);
    const bool screen = std::exchange(m_screenPrivacyChanged, false);
    if (cameras || screen) {
        // A listener may make instances: the round goes by serial number over the ones there now.
        std::vector<uint32_t> told;
        for (const auto& instance : m_instances) {
            const PlatformCamera* device = instance->core()->device();
            const int32_t kind = device != nullptr ? device->kind() : PlatformCamera::kKindCamera;
            if ((cameras && kind == PlatformCamera::kKindCamera) || (screen && kind == PlatformCamera::kKindScreen))
                told.push_back(instance->serial());
        }
        for (uint32_t serial : told) {
            CameraInstance* instance = FindInstance(serial);
            if (instance == nullptr) continue;
            const bool muted = instance->PrivacyChanged();
            // A screen allowed again tells its size anew.
            if (screen && !muted) {
                const PlatformCamera* device = instance->core()->device();
                if (device != nullptr && device->kind() == PlatformCamera::kKindScreen) instance->ForgetReportedSize();
            }
        }
    }
    bool delivered = false;
    for (auto& instance : m_instances) delivered = instance->Process() || delivered;
    return delivered;
}

void CameraInstanceManager::Clear() { m_instances.clear(); }
