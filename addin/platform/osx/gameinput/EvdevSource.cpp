#include "platform/osx/gameinput/EvdevSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gameinput {
namespace {

constexpr uint16_t kFirstJoystickButton = BTN_JOYSTICK;  // 0x120
constexpr uint16_t kLastGamepadButton = BTN_THUMBR;      // 0x13e

bool IsControllerKey(uint16_t code) {
    return (code >= kFirstJoystickButton && code <= kLastGamepadButton) ||
           (code >= BTN_TRIGGER_HAPPY1 && code <= BTN_TRIGGER_HAPPY40);
}

uint32_t CookieOf(uint16_t type, uint16_t code) { return static_cast<uint32_t>(type) << 16 | code; }

// The eight hat positions clockwise from up; 8 is the centre.
int HatPosition(int x, int y) {
    static const int kPositions[3][3] = {{7, 0, 1}, {6, 8, 2}, {5, 4, 3}};
    return kPositions[std::clamp(y, -1, 1) + 1][std::clamp(x, -1, 1) + 1];
}

}  // namespace

std::vector<RawEvent> ParseInputEvents(const uint8_t* data, size_t size) {
    std::vector<RawEvent> events;
    if (data == nullptr) return events;
    constexpr size_t kRecord = sizeof(input_event);
    events.reserve(size / kRecord);
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        input_event record;
        std::memcpy(&record, data + at, kRecord);
        events.push_back(RawEvent{record.type, record.code, record.value});
    }
    return events;
}

bool EvdevMapper::IsController(const EvdevCapabilities& capabilities) {
    const bool stick = capabilities.axes.count(ABS_X) != 0 && capabilities.axes.count(ABS_Y) != 0;
    const bool buttons = std::any_of(capabilities.keys.begin(), capabilities.keys.end(), IsControllerKey);
    return stick || buttons;
}

EvdevMapper::EvdevMapper(const EvdevCapabilities& capabilities) {
    m_description.hasProduct = !capabilities.name.empty();
    m_description.product.assign(capabilities.name.begin(), capabilities.name.end());
    for (char16_t& unit : m_description.product) unit = static_cast<char16_t>(unit & 0xFF);
    m_description.vendorId = capabilities.vendor;
    m_description.productId = capabilities.product;
    for (const auto& [code, range] : capabilities.axes) {
        if (code <= ABS_RZ) {
            m_description.elements.push_back(
                Element{kGenericDesktopPage, 0x30u + code, range.first, range.second, CookieOf(EV_ABS, code)});
        } else if ((code == ABS_HAT0X || code == ABS_HAT0Y) && !m_hasHat) {
            m_hasHat = true;
            m_description.elements.push_back(Element{kGenericDesktopPage, kHatSwitchUsage, 0, 7, kHatCookie});
        }
    }
    uint32_t number = 0;
    std::vector<uint16_t> keys = capabilities.keys;
    std::sort(keys.begin(), keys.end());
    for (uint16_t code : keys) {
        if (!IsControllerKey(code) || m_buttons.count(code) != 0) continue;
        m_buttons[code] = ++number;
        m_description.elements.push_back(Element{kButtonPage, number, 0, 1, CookieOf(EV_KEY, code)});
    }
}

std::optional<std::pair<uint32_t, int64_t>> EvdevMapper::Translate(const RawEvent& event) {
    if (event.type == EV_ABS) {
        if (event.code <= ABS_RZ) return std::make_pair(CookieOf(EV_ABS, event.code), int64_t{event.value});
        if (m_hasHat && (event.code == ABS_HAT0X || event.code == ABS_HAT0Y)) {
            (event.code == ABS_HAT0X ? m_hatX : m_hatY) = event.value;
            return std::make_pair(kHatCookie, int64_t{HatPosition(m_hatX, m_hatY)});
        }
        return std::nullopt;
    }
    if (event.type == EV_KEY && m_buttons.count(event.code) != 0)
        return std::make_pair(CookieOf(EV_KEY, event.code), int64_t{event.value != 0 ? 1 : 0});
    return std::nullopt;
}

EvdevSource::EvdevSource(std::string directory) : m_directory(std::move(directory)) {}

EvdevSource::~EvdevSource() {
    while (!m_nodes.empty()) CloseNode(m_nodes.begin()->first);
    if (m_notify >= 0) close(m_notify);
}

bool EvdevSource::Open(SourceListener* listener) {
    m_listener = listener;
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify < 0) return false;
    if (inotify_add_watch(m_notify, m_directory.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        close(m_notify);
        m_notify = -1;
        return false;
    }
    Scan();
    return true;
}

void EvdevSource::Scan() {
    DIR* dir = opendir(m_directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, "event", 5) == 0) names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) OpenNode(m_directory + "/" + name);
}

void EvdevSource::OpenNode(const std::string& path) {
    for (const auto& [handle, node] : m_nodes)
        if (node.path == path) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) != 0) {
        close(fd);
        return;
    }
    EvdevCapabilities capabilities;
    if (const char* name = libevdev_get_name(device)) capabilities.name = name;
    capabilities.vendor = libevdev_get_id_vendor(device);
    capabilities.product = libevdev_get_id_product(device);
    for (uint16_t code = 0; code <= ABS_MAX; ++code) {
        if (!libevdev_has_event_code(device, EV_ABS, code)) continue;
        capabilities.axes[code] = {libevdev_get_abs_minimum(device, code), libevdev_get_abs_maximum(device, code)};
    }
    for (uint16_t code = BTN_MISC; code <= KEY_MAX; ++code)
        if (libevdev_has_event_code(device, EV_KEY, code)) capabilities.keys.push_back(code);
    if (!EvdevMapper::IsController(capabilities)) {
        libevdev_free(device);
        close(fd);
        return;
    }
    const uint64_t handle = m_nextHandle++;
    Node& node = m_nodes.emplace(handle, Node{fd, device, EvdevMapper(capabilities), path, {}}).first->second;
    if (m_listener != nullptr) m_listener->DeviceMatched(handle, node.mapper.description());
}

void EvdevSource::CloseNode(uint64_t handle) {
    auto found = m_nodes.find(handle);
    if (found == m_nodes.end()) return;
    libevdev_free(found->second.device);
    close(found->second.fd);
    m_nodes.erase(found);
    if (m_listener != nullptr) m_listener->DeviceRemoved(handle);
}

void EvdevSource::ReadNode(uint64_t handle, Node& node) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event;
        const int rc = libevdev_next_event(node.device, flags, &event);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped: the sync replays the state until it is current.
            flags = LIBEVDEV_READ_FLAG_SYNC;
        } else if (rc == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC) {
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
            // A node that fails other than by having nothing to read is gone.
            if (rc != -EAGAIN) CloseNode(handle);
            return;
        }
        const auto value = node.mapper.Translate(RawEvent{event.type, event.code, event.value});
        if (value && node.running[value->first] && m_listener != nullptr)
            m_listener->ValueArrived(handle, value->first, value->second);
    }
}

void EvdevSource::Pump() {
    if (m_notify >= 0) {
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        for (;;) {
            const ssize_t got = read(m_notify, buffer, sizeof buffer);
            if (got <= 0) break;
            changed = true;
        }
        if (changed) {
            // Nodes that vanished go; new ones are opened once they can be (permissions settle
            // after the node appears, hence the attribute changes too).
            std::vector<uint64_t> gone;
            for (const auto& [handle, node] : m_nodes)
                if (access(node.path.c_str(), F_OK) != 0) gone.push_back(handle);
            for (uint64_t handle : gone) CloseNode(handle);
            Scan();
        }
    }
    std::vector<uint64_t> handles;
    for (const auto& [handle, node] : m_nodes) handles.push_back(handle);
    for (uint64_t handle : handles) {
        auto found = m_nodes.find(handle);
        if (found != m_nodes.end()) ReadNode(handle, found->second);
    }
}

void EvdevSource::SetQueueRunning(uint64_t handle, uint32_t cookie, bool running) {
    auto found = m_nodes.find(handle);
    if (found != m_nodes.end()) found->second.running[cookie] = running;
}

}  // namespace gameinput
