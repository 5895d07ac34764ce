#include "fakeprograms/fakebundle.h"

#include <fstream>

namespace quenth::fakeprograms {

FakeProgram WriteFakeBundle(const std::filesystem::path& bundle, const std::string& identifier,
                            FakeBehaviour behaviour) {
  const std::string name = bundle.stem().string();
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  std::ofstream(bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
      << "<key>CFBundleName</key><string>" << name << "</string></dict></plist>\n";
  return FakeProgram(bundle / "Contents" / "MacOS" / name, std::move(behaviour));
}

}  // namespace quenth::fakeprograms
