#include "platform/osx/gameinput/GameInput.h"

#include <algorithm>
#include <cmath>

namespace gameinput {
namespace {

constexpr int kHatUp = 11, kHatDown = 12, kHatLeft = 13, kHatRight = 14;
constexpr int kButtonType = 15;

bool IsAxisType(int type) { return type >= 1 && type <= 9; }

}  // namespace

int ControlType(uint32_t usagePage, uint32_t usage) {
    if (usagePage == kGenericDesktopPage) {
        if (usage >= 0x30 && usage <= 0x35) return static_cast<int>(usage - 0x30) + 1;
        if (usage >= 0x40 && usage <= 0x42) return static_cast<int>(usage - 0x40) + 7;
        switch (usage) {
        case 0x90: return kHatUp;
        case 0x91: return kHatDown;
        case 0x93: return kHatLeft;
        case 0x92: return kHatRight;
        default: return 0;
        }
    }
    if (usagePage == kGameControlsPage && usage == 0x39) return 10;
    if (usagePage == kButtonPage) return kButtonType;
    return 0;
}

std::string PrintableName(const std::u16string& text) {
    std::string name;
    name.reserve(text.size());
    for (char16_t unit : text) {
        const auto byte = static_cast<uint8_t>(unit & 0xFF);
        name.push_back(byte < 0x20 ? ' ' : byte > 0x7E ? '?' : byte == '/' ? '-' : static_cast<char>(byte));
    }
    return name;
}

// ---- Control.

Control::Control(Device* owner, const Element& source, uint32_t page, uint32_t usageOfControl, int indexOfType)
    : device(owner), element(source), usagePage(page), usage(usageOfControl), type(ControlType(page, usageOfControl)),
      typeIndex(indexOfType) {
    if (IsAxisType(type)) minValue = -1;
}

void Control::SetIndex(int position) {
    index = position;
    id = (IsAxisType(type) ? "AXIS_" : "BUTTON_") + std::to_string(position);
}

double Control::Normalize(int64_t v) const {
    if (type >= kHatUp && type <= kHatRight) {
        // Eight positions clockwise from up; anything past the maximum is the centre.
        const auto p = static_cast<int64_t>(static_cast<double>(v) + 0.5);
        if (static_cast<uint64_t>(p) > static_cast<uint64_t>(static_cast<int64_t>(element.logicalMax))) return 0;
        switch (type) {
        case kHatUp: return p == 0 || p == 1 || p == 7 ? 1 : 0;
        case kHatDown: return p == 3 || p == 4 || p == 5 ? 1 : 0;
        case kHatLeft: return p == 5 || p == 6 || p == 7 ? 1 : 0;
        default: return p == 1 || p == 2 || p == 3 ? 1 : 0;
        }
    }
    if (usagePage == kButtonPage) return v != 0 ? 1 : 0;
    const int64_t low = element.logicalMin, high = element.logicalMax;
    const int64_t clamped = std::clamp(v, std::min(low, high), std::max(low, high));
    double result = high == low ? 0 : static_cast<double>(clamped - low) / static_cast<double>(high - low);
    if (element.usage >= 0x30 && element.usage <= 0x42) result = 2 * result - 1;
    return result;
}

// ---- Device.

Device::Device(uint64_t handle, const DeviceDescription& description, uint32_t serial) : m_handle(handle) {
    m_name = PrintableName(description.hasProduct ? description.product : u"HID Device");
    m_id = std::to_string(description.vendorId) + "_" + std::to_string(description.productId) + "_" +
           std::to_string(serial);
    for (const Element& element : description.elements) {
        if (element.usagePage == kGenericDesktopPage && element.usage == kHatSwitchUsage) {
            for (uint32_t direction : {0x90u, 0x91u, 0x92u, 0x93u}) {
                const int type = ControlType(kGenericDesktopPage, direction);
                Insert(
                    std::make_unique<Control>(this, element, kGenericDesktopPage, direction, m_typeCounters[type]++));
            }
            continue;
        }
        const int type = ControlType(element.usagePage, element.usage);
        if (type == 0) continue;
        Insert(std::make_unique<Control>(this, element, element.usagePage, element.usage, m_typeCounters[type]++));
    }
}

// Before the first control of a greater type; it and those after it are renumbered.
void Device::Insert(std::unique_ptr<Control> control) {
    auto at = std::find_if(m_controls.begin(), m_controls.end(),
                           [&](const std::unique_ptr<Control>& c) { return c->type > control->type; });
    at = m_controls.insert(at, std::move(control));
    for (auto it = at; it != m_controls.end(); ++it) (*it)->SetIndex(static_cast<int>(it - m_controls.begin()));
}

Control* Device::ControlAt(int index) const {
    if (index < 0 || index >= NumControls()) return nullptr;
    return m_controls[static_cast<size_t>(index)].get();
}

std::vector<Control*> Device::ControlsOfCookie(uint32_t cookie) const {
    std::vector<Control*> found;
    for (const auto& control : m_controls)
        if (control->element.cookie == cookie) found.push_back(control.get());
    return found;
}

void Device::SetEnabled(bool enabled, Source* source) {
    if (!announced) return;
    for (const auto& control : m_controls) {
        if (control->queueRunning == enabled) continue;
        control->queueRunning = enabled;
        if (source != nullptr) source->SetQueueRunning(m_handle, control->element.cookie, enabled);
    }
    m_enabled = enabled;
}

std::vector<Control*> Device::Poll() {
    std::vector<Control*> changed;
    if (!m_enabled) return changed;
    for (const auto& control : m_controls) {
        if (!control->queueRunning || !control->pending) continue;
        control->pending = false;
        control->value = control->newValue;
        changed.push_back(control.get());
    }
    if (caching() && m_sampleInterval == 0) TakeSample();
    return changed;
}

void Device::SampleOnTime(int64_t nowMs) {
    if (!m_enabled || !caching() || m_timerPeriod == 0) return;
    if (m_nextSampleMs < 0) m_nextSampleMs = nowMs + m_timerPeriod;
    // A frame that comes late takes the samples it missed, bounded by what the buffer holds.
    for (int32_t taken = 0; nowMs >= m_nextSampleMs && taken <= m_capacity; ++taken) {
        TakeSample();
        m_nextSampleMs += m_timerPeriod;
    }
    if (nowMs >= m_nextSampleMs) m_nextSampleMs = nowMs + m_timerPeriod;
}

bool Device::StartCaching(int32_t sampleCount, const std::vector<std::string>& names) {
    if (!m_enabled) return false;
    StopCaching();
    std::vector<Control*> chosen;
    for (const std::string& name : names) {
        auto found = std::find_if(m_controls.begin(), m_controls.end(),
                                  [&](const std::unique_ptr<Control>& c) { return c->id == name; });
        if (found == m_controls.end()) return false;
        chosen.push_back(found->get());
    }
    if (sampleCount <= 0 || chosen.empty()) return false;
    m_caching = std::move(chosen);
    m_capacity = sampleCount;
    m_buffer.assign(static_cast<size_t>(sampleCount) * m_caching.size(), 0.0);
    m_sampleCount = 0;
    m_nextSampleMs = -1;
    m_timerPeriod = m_sampleInterval;
    return true;
}

void Device::StopCaching() {
    m_caching.clear();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_sampleCount = 0;
    m_nextSampleMs = -1;
    m_timerPeriod = 0;
}

void Device::TakeSample() {
    if (m_caching.empty() || m_capacity <= 0) return;
    const size_t width = m_caching.size();
    size_t row = static_cast<size_t>(m_sampleCount);
    if (m_sampleCount >= m_capacity) {
        std::move(m_buffer.begin() + static_cast<std::ptrdiff_t>(width), m_buffer.end(), m_buffer.begin());
        row = static_cast<size_t>(m_capacity) - 1;
    }
    for (size_t column = 0; column < width; ++column) m_buffer[row * width + column] = m_caching[column]->newValue;
    if (m_sampleCount < INT32_MAX) ++m_sampleCount;
}

int32_t Device::TakeCachedSamples(std::vector<double>* values) {
    values->clear();
    if (m_caching.empty()) return 0;
    const int32_t rows = std::min(m_sampleCount, m_capacity);
    m_sampleCount = 0;
    values->assign(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(rows) *
                                                            static_cast<std::ptrdiff_t>(m_caching.size()));
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0);
    return rows;
}

// ---- Service.

namespace {
// Every device made in the process gets the next number: a re-plugged device gets a new id.
uint32_t g_serial = 0;
}  // namespace

Service::Service(std::unique_ptr<Source> source) : m_source(std::move(source)) {
    m_supported = m_source != nullptr && m_source->Open(this);
}

Service::~Service() {
    for (auto& device : m_devices) device->SetEnabled(false, m_source.get());
}

Device* Service::DeviceAt(int index) const {
    if (index < 0 || index >= NumDevices()) return nullptr;
    return m_devices[static_cast<size_t>(index)].get();
}

void Service::DeviceMatched(uint64_t handle, const DeviceDescription& description) {
    m_pendingAdded.push_back(std::make_unique<Device>(handle, description, g_serial++));
}

void Service::DeviceRemoved(uint64_t handle) {
    // Gone before it was announced: script never hears of it.
    auto pending = std::find_if(m_pendingAdded.begin(), m_pendingAdded.end(),
                                [&](const std::unique_ptr<Device>& d) { return d->handle() == handle; });
    if (pending != m_pendingAdded.end()) {
        m_pendingAdded.erase(pending);
        return;
    }
    auto found = std::find_if(m_devices.begin(), m_devices.end(),
                              [&](const std::unique_ptr<Device>& d) { return d->handle() == handle; });
    if (found == m_devices.end()) return;
    (*found)->SetEnabled(false, m_source.get());
    (*found)->announced = false;
    m_pendingRemoved.push_back(std::move(*found));
    m_devices.erase(found);
}

void Service::ValueArrived(uint64_t handle, uint32_t cookie, int64_t value) {
    for (const auto& device : m_devices) {
        if (device->handle() != handle) continue;
        for (Control* control : device->ControlsOfCookie(cookie))
            if (control->queueRunning) control->Receive(value);
    }
}

void Service::ProcessDeviceChanges(Announcer* announcer, int64_t nowMs) {
    if (m_source != nullptr && m_supported) m_source->Pump();
    std::vector<std::unique_ptr<Device>> added;
    added.swap(m_pendingAdded);
    for (auto& device : added) {
        device->announced = true;
        m_devices.push_back(std::move(device));
        if (announcer != nullptr) announcer->DeviceAdded(m_devices.back().get());
    }
    std::vector<std::unique_ptr<Device>> removed;
    removed.swap(m_pendingRemoved);
    for (auto& device : removed)
        if (announcer != nullptr) announcer->DeviceRemoved(device.get());
    removed.clear();
    // Script may add or remove listeners meanwhile, not devices: the list stays as it is.
    for (size_t i = 0; i < m_devices.size(); ++i) {
        Device* device = m_devices[i].get();
        if (!device->IsEnabled()) continue;
        for (Control* control : device->Poll())
            if (announcer != nullptr) announcer->ControlChanged(control);
        device->SampleOnTime(nowMs);
    }
}

}  // namespace gameinput
