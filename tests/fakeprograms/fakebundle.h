#pragma once
// WriteFakeBundle: an application bundle "<folder>/<name>.app" with an Info.plist holding the
// given identifier and name, and a recording FakeProgram as Contents/MacOS/<name>.

#include <filesystem>
#include <string>

#include "fakeprograms/fakeprogram.h"

namespace quenth::fakeprograms {

FakeProgram WriteFakeBundle(const std::filesystem::path& bundle, const std::string& identifier,
                            FakeBehaviour behaviour = {});

}  // namespace quenth::fakeprograms
