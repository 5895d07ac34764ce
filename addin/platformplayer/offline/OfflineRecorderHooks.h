#pragma once
// What the offline recorder asks of the program above it: one structure, OfflineRecorder::s_hooks,
// filled once by the product's installs (InstallAddinLibraries). A null field: the program offers
// none.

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
    // Tells the user why a recording failed (the movie hears it too). None: only the movie does.
    void (*reportFailure)(const std::string& reason) = nullptr;
    // Tells the user that a path from script was refused, and why. None: only the movie hears it.
    void (*reportRefusedPath)(const std::string& path, const std::string& reason) = nullptr;
};
