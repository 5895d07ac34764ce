#pragma once
// The names of the cameras as players see them: the default camera's identifier and the display
// names by identifier.

#include <optional>
#include <string>
#include <vector>

class PlatformCameraManager;

// The decimal index of the default camera. With a stored "defaultcamera" name, the first device
// of that name; without one, the first device whose lower-cased name contains neither "vfw" nor
// "ati" (its name is then stored). "0" when no device matches.
std::string DefaultCameraName(PlatformCameraManager& manager, std::string* defaultCamera);
// Element i is the display name of the camera whose identifier is i in decimal; none where there
// is no such camera. Other identifiers are skipped.
std::vector<std::optional<std::string>> CameraNames(PlatformCameraManager& manager);
