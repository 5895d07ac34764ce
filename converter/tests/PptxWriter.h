// Writes a small one-slide PPTX (a zip of Open XML parts) for tests, optionally with extra
// children of the presentation element and another name for its part.
#pragma once

#include <filesystem>
#include <string>

namespace converter::testing {

bool WritePptx(const std::filesystem::path& path, const std::string& presentationChildren = "",
               const std::string& presentationPartName = "ppt/presentation.xml");

}  // namespace converter::testing
