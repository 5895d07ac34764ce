// The file "vqss.json" in the user's home folder, which describes the chosen share to the
// browser engine's own capture: written readable by the user only, removed when the share stops.
#pragma once

#include <filesystem>
#include <string>

// Empty when there is no home folder.
std::filesystem::path ShareDescriptionPath();
// Written beside its final name with mode 0600, then renamed over it; nothing is reported when it
// cannot be written.
void WriteShareDescription(const std::string& json);
void RemoveShareDescription();
