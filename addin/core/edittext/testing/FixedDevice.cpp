#include "core/edittext/testing/FixedDevice.h"

std::unique_ptr<Device> FixedDevice::Make(DeviceOwner* owner) { return std::make_unique<FixedDevice>(owner); }
