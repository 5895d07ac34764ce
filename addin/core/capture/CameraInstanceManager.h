#pragma once
// The player's cameras: one instance per capture device the player asked for, made on first use
// over the device's core, and the player's idle work that walks them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/capture/CameraInstance.h"

class CameraInstanceManager {
public:
    // What lists the process's capture devices: their names in index order, and the core of a
    // device by index (none past the last).
    struct Devices {
        std::function<std::vector<std::string>()> names;
        std::function<CoreCamera*(int32_t index)> core;
    };
    explicit CameraInstanceManager(Devices devices);
    std::vector<std::string> Names() const;
    // The instance of a device, made on first use; none when the device is not there.
    CameraInstance* GetInstance(int32_t index);
    // Every instance's Process.
    void ProcessAll();

private:
    Devices m_devices;
    std::vector<std::unique_ptr<CameraInstance>> m_instances;
};
