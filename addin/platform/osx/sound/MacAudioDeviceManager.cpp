#include "MacAudioDeviceManager.h"

#include <mutex>
#include <utility>

namespace {
std::mutex& ChoiceLock() {
    static std::mutex lock;
    return lock;
}
std::string& Choice() {
    static std::string device;
    return device;
}
}  // namespace

std::string MacAudioDeviceManager::GetOutputDevice() {
    std::lock_guard<std::mutex> hold(ChoiceLock());
    return Choice();
}

void MacAudioDeviceManager::SelectOutputDevice(std::string device) {
    std::lock_guard<std::mutex> hold(ChoiceLock());
    Choice() = std::move(device);
}
