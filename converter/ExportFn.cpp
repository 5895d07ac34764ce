#include "converter/ExportFn.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "converter/Slidewright.h"
#include "converter/Util.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDeleted = 0;
constexpr int kFolderKept = 1;
constexpr int kDeleteFailed = 2;
constexpr int kNoFile = 3;

// The Resources folder of the bundle this code was loaded from:
// Slidewright.bundle/Contents/MacOS/Slidewright -> Slidewright.bundle/Contents/Resources.
fs::path ownResources() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ownResources), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const fs::path self = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : self.parent_path().parent_path() / "Resources";
}

converter::Slidewright& plugin() {
  static converter::Slidewright gSlidewright(ownResources());
  return gSlidewright;
}

// A path the file system can be asked about: none when it is empty or holds a code unit that is
// no Unicode scalar value (a lone surrogate has no UTF-8 form).
std::optional<std::string> usablePath(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  auto path = Util::CreateCFStringFromWstring(text);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

// The exports are called from C: whatever escapes the code below ends as the export's status.
template <typename Result, typename Body>
Result guarded(Result onException, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onException;
  }
}

bool copyOut(const std::wstring& text, wchar_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0 || text.size() >= static_cast<std::size_t>(capacity)) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return true;
}

int isSupported() {
  if (!converter::IsSupportedOS()) return converter::kResultOsNotSupported;
  if (plugin().CopyPptVer().empty()) return converter::kResultConversionFailed;
  switch (plugin().SupportForPptxToPpt()) {
    case converter::kRoadNone:
      return converter::kResultCouldNotOpenPowerPoint;
    case converter::kRoadPowerPoint:
    case converter::kRoadCompatibilityPack:
      return converter::kResultSuccess;
  }
  return converter::kResultConversionFailed;
}

bool powerPointVersion(wchar_t* version, int versionCapacity, wchar_t* version2, int version2Capacity) {
  const std::wstring text = Util::GetWstringFromCFStringRef(plugin().CopyPptVer());
  if (version == nullptr || version2 == nullptr || static_cast<int>(text.size()) >= versionCapacity ||
      static_cast<int>(text.size()) >= version2Capacity) {
    return false;
  }
  return copyOut(text, version, versionCapacity) && copyOut(text, version2, version2Capacity);
}

int convert(const wchar_t* sourcePath, wchar_t* destinationPath, int* destinationCapacity) {
  if (sourcePath == nullptr || destinationPath == nullptr || destinationCapacity == nullptr) {
    return converter::kResultConversionFailed;
  }
  if (!converter::IsSupportedOS()) return converter::kResultOsNotSupported;
  const converter::Road road = plugin().SupportForPptxToPpt();
  std::wstring destination;
  const bool chosenByUs = destinationPath[0] == L'\0';
  if (!chosenByUs) {
    destination = destinationPath;
    const auto target = usablePath(destinationPath);
    if (!target) return converter::kResultCouldNotSave;
    std::error_code ec;
    if (fs::exists(*target, ec)) return converter::kResultDestinationExists;
  } else {
    const std::string wouldBe = Util::CreateDstPathWithCreateFolder(usablePath(sourcePath).value_or(""), false);
    const int needed = static_cast<int>(Util::GetWstringFromCFStringRef(wouldBe).size());
    if (needed >= *destinationCapacity) {
      *destinationCapacity = needed + 1;
      destinationPath[0] = L'\0';
      return converter::kResultBufferTooSmall;
    }
  }
  int result = converter::kResultNoRoad;
  if (road == converter::kRoadCompatibilityPack) result = plugin().ConvertPPTXtoPPTCompPack(sourcePath, destination);
  if (road == converter::kRoadPowerPoint) result = plugin().ConvertPPTXtoPPTPowerpoint(sourcePath, destination);
  if (chosenByUs && !copyOut(destination, destinationPath, *destinationCapacity)) destinationPath[0] = L'\0';
  return result;
}

int deleteOutput(const wchar_t* path) {
  const auto found = usablePath(path);
  if (!found) return kNoFile;
  const std::string& file = *found;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return kNoFile;
  if (!fs::remove(file, ec) || ec) return kDeleteFailed;
  return Util::DeleteTempFolderIfOurs(fs::path(file).parent_path()) ? kDeleted : kFolderKept;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int IsPPTXtoPPTSupported() {
  return guarded(static_cast<int>(converter::kResultConversionFailed), [] { return isSupported(); });
}

__attribute__((visibility("default"))) bool GetPowerPointVersion(wchar_t* version, int versionCapacity,
                                                                 wchar_t* version2, int version2Capacity) {
  return guarded(false, [&] { return powerPointVersion(version, versionCapacity, version2, version2Capacity); });
}

__attribute__((visibility("default"))) int ConvertPPTXtoPPT(const wchar_t* sourcePath, wchar_t* destinationPath,
                                                            int* destinationCapacity) {
  return guarded(static_cast<int>(converter::kResultConversionFailed),
                 [&] { return convert(sourcePath, destinationPath, destinationCapacity); });
}

__attribute__((visibility("default"))) int DeleteOutputFile(const wchar_t* path) {
  return guarded(kDeleteFailed, [&] { return deleteOutput(path); });
}

}  // extern "C"
