#pragma once
// What the offline recorder asks of the program above it: one structure, MacOfflineRecorder::s_hooks,
// filled once by the product's installs (AddinInstalls). A null field: the program offers none.

#include <cstdint>
#include <optional>
#include <string>

class CorePlayer;

struct OfflineRecorderHooks {
    // The save panel the program offers (its title, the suggested name): the chosen path, or
    // nothing when cancelled. None: every question is declined.
    std::optional<std::string> (*savePanel)(const std::string& title, const std::string& suggestedName) = nullptr;
    // Fixes the player's window at this content size (stage units), so that the user cannot
    // resize it while it is recorded. None: the window is left as it is.
    void (*lockWindowSize)(CorePlayer* player, int32_t width, int32_t height) = nullptr;
};
