// A detector installed the way it ships: "<root>/Velnor Quenth.app/Contents/Resources/Daemon/
// Velnor Quenth Detector.app/Contents/MacOS/Velnor Quenth Detector" with its resources, beside an
// optional legacy application. Fake applications record the arguments they are started with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "fakeprograms/fakebundle.h"
#include "testpeers/tempdirectory.h"

namespace detector::testing {

class DetectorTestBundle {
 public:
  // `detectorExecutable`: a program to copy in as the detector (none: an empty placeholder).
  explicit DetectorTestBundle(const std::optional<std::filesystem::path>& detectorExecutable = std::nullopt);

  const std::filesystem::path& Root() const { return root_.Path(); }
  std::filesystem::path AppBundle() const { return Root() / "Applications" / "Velnor Quenth" / "Velnor Quenth.app"; }
  std::filesystem::path LegacyBundle() const { return AppBundle().parent_path() / "Velnor Quenth Orvane.app"; }
  std::filesystem::path DetectorBundle() const;
  std::filesystem::path DetectorExecutable() const;
  // A unique identifier so that no other process on the machine counts as this application.
  const std::string& AppIdentifier() const { return appIdentifier_; }
  const std::string& LegacyIdentifier() const { return legacyIdentifier_; }

  quenth::fakeprograms::FakeProgram& App() { return app_; }
  quenth::fakeprograms::FakeProgram& AddLegacy();
  quenth::fakeprograms::FakeProgram& Legacy() { return *legacy_; }

 private:
  quenth::testpeers::TempDirectory root_{"detector"};
  std::string appIdentifier_;
  std::string legacyIdentifier_;
  quenth::fakeprograms::FakeProgram app_;
  std::optional<quenth::fakeprograms::FakeProgram> legacy_;
};

}  // namespace detector::testing
