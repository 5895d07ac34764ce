#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The movies that tests commit, by name: each is made the same way every time.
std::vector<std::string> DwzSceneNames();
// Empty for an unknown name.
std::vector<uint8_t> MakeDwzScene(const std::string& name, bool compressed);
