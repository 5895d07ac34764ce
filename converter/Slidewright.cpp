#include "converter/Slidewright.h"

#include <tinyxml2.h>
#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <system_error>

#include "converter/Util.h"
#include "launchservices/LaunchServices.h"
#include "plist/PropertyList.h"

namespace fs = std::filesystem;

namespace converter {

namespace {

constexpr const char* kPowerPointIds[] = {"com.microsoft.PowerPoint", "com.microsoft.Powerpoint"};
constexpr const char* kCompatibilityPackId = "com.microsoft.OfficeConverter";
constexpr const char* kPresentationPart = "ppt/presentation.xml";
constexpr int kCaseInsensitive = 2;  // minizip's name comparison
constexpr std::uint32_t kPlistResource = 0x706C7374;  // 'plst'
constexpr std::uint32_t kVersResource = 0x76657273;   // 'vers'
constexpr int kFirstResource = 0;
constexpr int kVersionResourceId = 1;
constexpr unsigned kBcdLimit = 9;
constexpr unsigned kBcdAdjust = 6;
constexpr unsigned char kZipMagic[] = {0x50, 0x4B};
constexpr unsigned char kCompoundMagic[] = {0xD0, 0xCF};
constexpr const char* kPackTool = "./pptcnv";
constexpr const char* kPackApplication = "../MacOS/Open XML Converter";

constexpr const char* kKeyOk = "0";
constexpr const char* kKeyCouldNotOpenSource = "kError_CouldNotOpenSourcePresentation";
constexpr const char* kKeyInvalid = "kError_InvalidPptxFile";
constexpr const char* kKeyPassword = "kError_PasswordProtectedPptxFile";
constexpr const char* kKeyWeakPassword = "kError_WeakPasswordProtected";
constexpr const char* kKeyTempFile = "kError_TempFileCreationFailed";
constexpr const char* kKeyOpenPowerPoint = "kError_CouldNotOpenPowerpointApplication";
constexpr const char* kKeySave = "kError_CouldNotSaveToDestinationPresentation";
constexpr const char* kKeyTargetName = "kError_InvalidTargetPresentationName";
constexpr const char* kKeyQuit = "kError_ANY_RUBBISH_TRANSLATES_TO_CONVERSION_FAILED:)";

struct KeyResult {
  const char* key;
  int powerPoint;
  int compatibilityPack;
};
constexpr KeyResult kKeyResults[] = {
    {kKeyOk, kResultSuccess, kResultConversionFailed},
    {"", kResultConversionFailed, kResultSuccess},
    {kKeyCouldNotOpenSource, kResultCouldNotOpenSource, kResultCouldNotOpenSource},
    {kKeyInvalid, kResultInvalidPptx, kResultInvalidPptx},
    {kKeyPassword, kResultPasswordProtected, kResultPasswordProtected},
    {kKeyWeakPassword, kResultWeakPassword, kResultWeakPassword},
    {kKeyTempFile, kResultTempFileFailed, kResultConversionFailed},
    {kKeyOpenPowerPoint, kResultCouldNotOpenPowerPoint, kResultConversionFailed},
    {kKeySave, kResultCouldNotSave, kResultCouldNotSave},
    {kKeyTargetName, kResultInvalidPptx, kResultConversionFailed},
    {kKeyQuit, kResultConversionFailed, kResultConversionFailed},
};

int resultOf(const std::string& key, Road road) {
  for (const auto& entry : kKeyResults) {
    if (key == entry.key) return road == kRoadPowerPoint ? entry.powerPoint : entry.compatibilityPack;
  }
  return kResultConversionFailed;
}

bool pathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<std::string> firstWithIdentifier(const std::vector<std::string>& applications,
                                               std::initializer_list<const char*> identifiers) {
  for (const auto& app : applications) {
    auto id = CopyAppBundleID(app);
    if (!id) continue;
    for (const char* wanted : identifiers) {
      if (*id == wanted) return app;
    }
  }
  return std::nullopt;
}

std::string narrow(const std::wstring& wide) { return Util::CreateCFStringFromWstring(wide).value_or(""); }

// The absolute form of a wide path; none when it is empty or has no UTF-8 form (a lone surrogate).
std::optional<std::string> absolutePath(const std::wstring& wide) {
  const auto path = Util::CreateCFStringFromWstring(wide);
  if (!path || path->empty()) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(*path, ec);
  if (ec) return std::nullopt;
  return absolute.string();
}

// Fills an empty destination with a fresh temporary folder's path; the key of the failure, if any.
std::optional<std::string> chooseDestination(const std::string& source, std::wstring& destination) {
  if (destination.empty()) {
    destination = Util::GetWstringFromCFStringRef(Util::CreateDstPathWithCreateFolder(source, true));
    if (destination.empty()) return kKeyTempFile;
  }
  if (!absolutePath(destination)) return kKeySave;
  return std::nullopt;
}

}  // namespace

bool IsSupportedOS(SystemVersion v, const char* serverFile) {
  if (serverFile != nullptr && pathExists(serverFile)) return false;
  return v.major > 10 || (v.major == 10 && (v.minor >= 5 || (v.minor == 4 && v.bugfix >= 9)));
}

bool IsCryptElementPresent(std::string_view xmlData) {
  tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
  // Not well-formed counts as protected: better to refuse than to hand it on.
  if (document.Parse(xmlData.data(), xmlData.size()) != tinyxml2::XML_SUCCESS) return true;
  for (auto* top = document.FirstChildElement(); top != nullptr; top = top->NextSiblingElement()) {
    if (strcasecmp(top->Name(), "p:presentation") != 0) continue;
    for (auto* child = top->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
      if (strcasecmp(child->Name(), "p:modifyVerifier") == 0) return true;
    }
    return false;
  }
  return false;
}

std::optional<std::string> CopyAppBundleID(const std::string& applicationPath) {
  auto& services = launchservices::LaunchServices::shared();
  auto info = services.itemInfo(applicationPath);
  if (!info || !info->isApplication) return std::nullopt;
  if (info->isPlainFile) {
    auto resource = services.resource(applicationPath, kPlistResource, kFirstResource);
    if (!resource) return std::nullopt;
    auto list = plist::PropertyList::parseXml(*resource);
    return list ? list->stringForKey("CFBundleIdentifier") : std::nullopt;
  }
  if (info->isPackage) return services.bundleIdentifier(applicationPath);
  return std::nullopt;
}

void DecodeVersionResource(std::string_view resource, unsigned& major, unsigned& minor) {
  major = minor = 0;
  if (resource.size() < 2) return;
  const auto bcd = static_cast<unsigned char>(resource[0]);
  major = bcd <= kBcdLimit ? bcd : bcd - kBcdAdjust * (bcd >> 4);
  minor = static_cast<unsigned char>(resource[1]) >> 4;
}

void DecodeBundleVersion(const std::string& version, unsigned& major, unsigned& minor) {
  major = minor = 0;
  const std::size_t separator = version.find_first_of(".,");
  if (separator == std::string::npos || separator == 0) return;
  const std::string head = version.substr(0, separator);
  major = static_cast<unsigned>(std::strtoul(head.c_str(), nullptr, 10));
  const std::size_t next = version.find_first_of(".,", separator + 1);
  minor = static_cast<unsigned>(std::strtoul(version.substr(separator + 1, next - separator - 1).c_str(), nullptr, 10));
}

Slidewright::Slidewright(fs::path resources) : resources_(std::move(resources)) {}

void Slidewright::IsValidPPTXFile(const std::string& path, bool& openable, bool& valid, bool& passwordProtected) const {
  openable = valid = passwordProtected = false;
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  openable = true;
  unsigned char magic[2] = {};
  if (!in.read(reinterpret_cast<char*>(magic), sizeof magic)) return;
  if (std::equal(magic, magic + 2, kZipMagic)) {
    valid = true;
  } else if (std::equal(magic, magic + 2, kCompoundMagic)) {
    valid = passwordProtected = true;
  }
}

bool Slidewright::IsReadOnlyPasswordPPTXFile(const std::string& path) const {
  bool openable = false, valid = false, protectedFile = false;
  IsValidPPTXFile(path, openable, valid, protectedFile);
  if (!openable || !valid || protectedFile) return false;
  unzFile zip = unzOpen(path.c_str());
  if (zip == nullptr) return false;
  bool result = false;
  unz_file_info info{};
  if (unzLocateFile(zip, kPresentationPart, kCaseInsensitive) == UNZ_OK &&
      unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
      info.uncompressed_size <= kMaxPresentationPartBytes && unzOpenCurrentFile(zip) == UNZ_OK) {
    std::string data(info.uncompressed_size, '\0');
    const int got = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
    if (got >= 0 && static_cast<std::size_t>(got) == data.size()) result = IsCryptElementPresent(data);
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return result;
}

void Slidewright::buildSampleUrls() {
  if (!samplePptx_) samplePptx_ = (resources_ / "ding.pptx").string();
  if (!samplePpt_) samplePpt_ = (resources_ / "ding.ppt").string();
}

std::optional<std::string> Slidewright::GetPowerpointPath() {
  buildSampleUrls();
  auto& services = launchservices::LaunchServices::shared();
  if (auto app = services.defaultApplicationForDocument(*samplePpt_)) {
    if (firstWithIdentifier({*app}, {kPowerPointIds[0], kPowerPointIds[1]})) return app;
  }
  return firstWithIdentifier(services.applicationsForDocument(*samplePpt_), {kPowerPointIds[0], kPowerPointIds[1]});
}

std::optional<std::string> Slidewright::GetCompatibilityPackPath() {
  buildSampleUrls();
  return firstWithIdentifier(launchservices::LaunchServices::shared().applicationsForDocument(*samplePptx_),
                             {kCompatibilityPackId});
}

void Slidewright::GetPptVer(unsigned& major, unsigned& minor) {
  major = minor = 0;
  auto app = GetPowerpointPath();
  if (!app) return;
  auto& services = launchservices::LaunchServices::shared();
  auto info = services.itemInfo(*app);
  if (!info || !info->isApplication) return;
  if (info->isPlainFile) {
    if (auto resource = services.resource(*app, kVersResource, kVersionResourceId)) {
      DecodeVersionResource(*resource, major, minor);
    }
  } else if (info->isPackage) {
    DecodeBundleVersion(services.infoValue(*app, "CFBundleVersion").value_or(""), major, minor);
  }
}

std::string Slidewright::CopyPptVer() {
  unsigned major = 0, minor = 0;
  GetPptVer(major, minor);
  return std::to_string(major) + "." + std::to_string(minor);
}

bool Slidewright::isApplicationRunning(const std::string& application) const {
  for (const auto& app : launchservices::LaunchServices::shared().runningApplications()) {
    if (!app.bundlePath.empty() && app.bundlePath == application) return true;
  }
  return false;
}

std::string Slidewright::ExecuteAppleScript(const std::string& scriptName, const std::vector<std::string>& arguments) const {
  return Util::ExecuteAppleScript(scriptName, resources_, arguments);
}

Road Slidewright::SupportForPptxToPpt() {
  unsigned major = 0, minor = 0;
  GetPptVer(major, minor);
  if (major >= 12) return kRoadPowerPoint;
  if (major == 11 && HasCompatibilityPack()) return kRoadCompatibilityPack;
  return kRoadNone;
}

std::optional<std::string> Slidewright::checkSource(const std::string& path) const {
  bool openable = false, valid = false, protectedFile = false;
  IsValidPPTXFile(path, openable, valid, protectedFile);
  if (!openable) return kKeyCouldNotOpenSource;
  if (!valid) return kKeyInvalid;
  if (protectedFile) return kKeyPassword;
  if (IsReadOnlyPasswordPPTXFile(path)) return kKeyWeakPassword;
  return std::nullopt;
}

int Slidewright::ConvertPPTXtoPPTPowerpoint(const std::wstring& sourceWide, std::wstring& destination) {
  const std::string source = absolutePath(sourceWide).value_or("");
  std::string key;
  std::optional<fs::path> workingCopy;
  do {
    if (auto failed = checkSource(source)) {
      key = *failed;
      break;
    }
    if (auto failed = chooseDestination(source, destination)) {
      key = *failed;
      break;
    }
    const fs::path target = narrow(destination);
    const fs::path folder = target.parent_path();
    const std::string targetName = target.filename().string();
    fs::path output;
    for (int n = 0;; ++n) {
      const std::string stem = n == 0 ? "SimpleName" : "SimpleName_" + std::to_string(n);
      if (pathExists(folder / (stem + ".pptx")) || pathExists(folder / (stem + ".ppt"))) continue;
      workingCopy = folder / (stem + ".pptx");
      output = folder / (stem + ".ppt");
      break;
    }
    std::error_code ec;
    if (!fs::copy_file(source, *workingCopy, fs::copy_options::overwrite_existing, ec)) {
      workingCopy.reset();
      key = kKeyTempFile;
      break;
    }
    const auto powerPoint = GetPowerpointPath().value_or("");
    const std::string powerPointHfs = Util::HfsPathFromPosix(powerPoint);
    const std::string outputHfs = Util::HfsPathFromPosix(output.string());
    if (targetName.empty()) {
      key = kKeyTargetName;
      break;
    }
    const bool wasRunning = isApplicationRunning(powerPoint);
    std::string copyPath = workingCopy->string();
    key = ExecuteAppleScript("OpenPptx.scpt", {powerPointHfs, copyPath});
    if (!isApplicationRunning(powerPoint)) {
      if (key == kKeyOk) key = kKeyCouldNotOpenSource;
    } else {
      constexpr std::string_view kPrivate = "/private";
      if (copyPath.rfind(kPrivate, 0) == 0) copyPath.erase(0, kPrivate.size());
      key = ExecuteAppleScript("Pptx2Ppt.scpt", {powerPointHfs, copyPath, outputHfs});
      if (!isApplicationRunning(powerPoint)) {
        if (key == kKeyOk) key = kKeyQuit;
      } else {
        key = ExecuteAppleScript("ClosePptx.scpt", {powerPointHfs, copyPath});
      }
    }
    if (!wasRunning && isApplicationRunning(powerPoint)) ExecuteAppleScript("ClosePowerPoint.scpt", {powerPointHfs});
    bool moved = false;
    if (pathExists(output.string())) {
      fs::rename(output, folder / targetName, ec);
      moved = !ec;
    }
    if (!moved && key == kKeyOk) key = kKeySave;
  } while (false);
  if (workingCopy) {
    std::error_code ignored;
    fs::remove(*workingCopy, ignored);
  }
  return resultOf(key, kRoadPowerPoint);
}

int Slidewright::ConvertPPTXtoPPTCompPack(const std::wstring& sourceWide, std::wstring& destination) {
  const std::string source = absolutePath(sourceWide).value_or("");
  std::string key;
  if (auto failed = checkSource(source)) {
    key = *failed;
  } else if (auto unusable = chooseDestination(source, destination)) {
    key = *unusable;
  } else {
    const std::string target = absolutePath(destination).value_or("");
    auto pack = GetCompatibilityPackPath();
    if (!pack) return kResultConversionFailed;
    key = Util::ExecuteApplication({kPackTool, kPackApplication, "-r", source, Util::HfsPathFromPosix(target)},
                                   fs::path(*pack) / "Contents" / "SharedSupport");
    if (key.empty() && !pathExists(target)) key = kKeySave;
  }
  return resultOf(key, kRoadCompatibilityPack);
}

}  // namespace converter
