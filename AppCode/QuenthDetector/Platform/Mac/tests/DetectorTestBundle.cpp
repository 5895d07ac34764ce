#include "DetectorTestBundle.h"

#include <unistd.h>

#include <fstream>

namespace detector::testing {

namespace fs = std::filesystem;

namespace {
std::string uniqueIdentifier(const char* kind) {
  static int counter = 0;
  return std::string("com.velnor.test.") + kind + "." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}
}  // namespace

DetectorTestBundle::DetectorTestBundle(const std::optional<fs::path>& detectorExecutable)
    : appIdentifier_(uniqueIdentifier("app")),
      legacyIdentifier_(uniqueIdentifier("legacy")),
      app_(quenth::fakeprograms::WriteFakeBundle(AppBundle(), appIdentifier_)) {
  fs::create_directories(DetectorExecutable().parent_path());
  fs::create_directories(DetectorBundle() / "Contents" / "Resources");
  const fs::path resources = fs::path(DETECTOR_RESOURCES_DIR);
  for (const char* name : {"response.png", "response2x1.png", "com.velnor.quenthDetector.plist"}) {
    fs::copy_file(resources / name, DetectorBundle() / "Contents" / "Resources" / name);
  }
  if (detectorExecutable) {
    fs::copy_file(*detectorExecutable, DetectorExecutable());
  } else {
    std::ofstream(DetectorExecutable()) << "";
  }
}

fs::path DetectorTestBundle::DetectorBundle() const {
  return AppBundle() / "Contents" / "Resources" / "Daemon" / "Velnor Quenth Detector.app";
}

fs::path DetectorTestBundle::DetectorExecutable() const {
  return DetectorBundle() / "Contents" / "MacOS" / "Velnor Quenth Detector";
}

quenth::fakeprograms::FakeProgram& DetectorTestBundle::AddLegacy() {
  legacy_.emplace(quenth::fakeprograms::WriteFakeBundle(LegacyBundle(), legacyIdentifier_));
  return *legacy_;
}

}  // namespace detector::testing
