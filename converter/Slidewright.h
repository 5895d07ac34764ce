// The presentation converter: checks a PPTX source, finds the presentation application (or the
// compatibility pack's converter) and drives it through its scripts to write a PPT file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

// Numeric results of the exports.
enum ConversionResult : int {
  kResultSuccess = 0,
  kResultDestinationExists = 1001,
  kResultBufferTooSmall = 1003,
  kResultCouldNotOpenPowerPoint = 2000,
  kResultCouldNotSave = 2001,
  kResultConversionFailed = 2002,
  kResultTempFileFailed = 2003,
  kResultWeakPassword = 2004,
  kResultOsNotSupported = 2005,
  kResultCouldNotOpenSource = 2006,
  kResultInvalidPptx = 3000,
  kResultPasswordProtected = 3001,
  kResultNoRoad = 5000,
};

enum Road : int { kRoadNone = 0, kRoadPowerPoint = 1, kRoadCompatibilityPack = 2 };

struct SystemVersion {
  unsigned major = 0, minor = 0, bugfix = 0;
};
// The macOS release this Linux build answers for.
inline constexpr SystemVersion kStandInSystemVersion{10, 15, 7};
inline constexpr const char* kServerVersionFile = "/System/Library/CoreServices/ServerVersion.plist";

bool IsSupportedOS(SystemVersion version = kStandInSystemVersion, const char* serverFile = kServerVersionFile);
bool IsCryptElementPresent(std::string_view xmlData);
std::optional<std::string> CopyAppBundleID(const std::string& applicationPath);

class Slidewright {
 public:
  // Entries larger than this are not read (a small zip can inflate to gigabytes).
  static constexpr std::size_t kMaxPresentationPartBytes = 32 * 1024 * 1024;

  explicit Slidewright(std::filesystem::path resources);

  void IsValidPPTXFile(const std::string& path, bool& openable, bool& valid, bool& passwordProtected) const;
  bool IsReadOnlyPasswordPPTXFile(const std::string& path) const;
  std::optional<std::string> GetPowerpointPath();
  std::optional<std::string> GetCompatibilityPackPath();
  void GetPptVer(unsigned& major, unsigned& minor);
  std::string CopyPptVer();
  bool HasCompatibilityPack() { return GetCompatibilityPackPath().has_value(); }
  bool isApplicationRunning(const std::string& application) const;
  const std::filesystem::path& GetResourceURL() const { return resources_; }
  std::string ExecuteAppleScript(const std::string& scriptName, const std::vector<std::string>& arguments) const;

  Road SupportForPptxToPpt();
  int ConvertPPTXtoPPTPowerpoint(const std::wstring& source, std::wstring& destination);
  int ConvertPPTXtoPPTCompPack(const std::wstring& source, std::wstring& destination);

 private:
  // The key of a failed source check, or none when the source can be converted.
  std::optional<std::string> checkSource(const std::string& path) const;
  void buildSampleUrls();

  std::filesystem::path resources_;
  std::optional<std::string> samplePptx_;
  std::optional<std::string> samplePpt_;
};

// The two-byte version record layout of a single-file application: BCD major, minor in the high
// nibble of the second byte.
void DecodeVersionResource(std::string_view resource, unsigned& major, unsigned& minor);
// "14.1.0" -> 14, 1; no separator, or one at the start, gives 0, 0.
void DecodeBundleVersion(const std::string& version, unsigned& major, unsigned& minor);

}  // namespace converter
