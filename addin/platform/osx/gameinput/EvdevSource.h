#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/osx/gameinput/GameInput.h"

struct libevdev;

// Game controllers on Linux: the evdev nodes of a directory (joysticks and game pads, found by
// their axes and buttons), added and removed as the directory changes (inotify). Axes, the first
// hat (its two evdev axes as one eight-way switch) and buttons become elements in HID terms.
namespace gameinput {

// One evdev event as a recorded stream or a device node gives it.
struct RawEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
};

// The events of a stream of `struct input_event` records; a trailing partial record is left out.
std::vector<RawEvent> ParseInputEvents(const uint8_t* data, size_t size);

// What a controller node offers: its absolute axes with their ranges, and its keys.
struct EvdevCapabilities {
    std::string name;
    int32_t vendor = 0;
    int32_t product = 0;
    std::map<uint16_t, std::pair<int32_t, int32_t>> axes;  // code to (minimum, maximum)
    std::vector<uint16_t> keys;
};

// The elements of a node, its hat's state and the element values of its events.
class EvdevMapper {
public:
    static constexpr uint32_t kHatCookie = 0xFFFF0000u;

    explicit EvdevMapper(const EvdevCapabilities& capabilities);
    // Whether the node is a joystick or game pad at all.
    static bool IsController(const EvdevCapabilities& capabilities);
    const DeviceDescription& description() const { return m_description; }
    // The element value an event gives (cookie and value), or none.
    std::optional<std::pair<uint32_t, int64_t>> Translate(const RawEvent& event);

private:
    DeviceDescription m_description;
    std::map<uint16_t, uint32_t> m_buttons;  // key code to its button number
    int m_hatX = 0;
    int m_hatY = 0;
    bool m_hasHat = false;
};

class EvdevSource final : public Source {
public:
    // The directory of the event nodes (/dev/input).
    explicit EvdevSource(std::string directory = "/dev/input");
    ~EvdevSource() override;
    EvdevSource(const EvdevSource&) = delete;
    EvdevSource& operator=(const EvdevSource&) = delete;

    bool Open(SourceListener* listener) override;
    void Pump() override;
    void SetQueueRunning(uint64_t handle, uint32_t cookie, bool running) override;

private:
    struct Node {
        int fd = -1;
        libevdev* device = nullptr;
        EvdevMapper mapper;
        std::string path;
        std::map<uint32_t, bool> running;
    };
    void Scan();
    void OpenNode(const std::string& path);
    void CloseNode(uint64_t handle);
    void ReadNode(uint64_t handle, Node& node);

    std::string m_directory;
    SourceListener* m_listener = nullptr;
    int m_notify = -1;
    uint64_t m_nextHandle = 1;
    std::map<uint64_t, Node> m_nodes;
};

}  // namespace gameinput
