#pragma once
// A remote-control command from the legacy camera object's call: its first argument names the
// action, the others give the key code, the position or a name. Arguments arrive already
// converted by the player's rules (each as text and as number); a command with too few
// arguments, or of a name not listed, is none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/camera/PlatformCamera.h"

struct RemoteCommand {
    enum Kind : int32_t { kKey, kMouse, kAppShareName, kTextInput };
    Kind kind = kMouse;
    int32_t type = 0;  // MacRemoteControl's event type
    uint32_t keyCode = 0;
    double x = 0, y = 0;
    std::string text;
};

std::optional<RemoteCommand> ParseRemoteCommand(const std::vector<RemoteCommandArgument>& arguments);
