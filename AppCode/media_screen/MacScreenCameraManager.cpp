#include "media_screen/MacScreenCameraManager.h"

#include "media_screen/ShareDescriptionFile.h"

#include "app_base/PlatformConfig.h"

#include "desktop/Desktop.h"
#include "desktop/XPixels.h"

#include <json/json.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <mutex>

namespace {

std::mutex g_presenterMutex;
MacScreenCameraManager::DialogPresenter g_presenter;

constexpr const char* kOwnApplicationName = "Velnor Quenth";
// A window title shorter than this many characters is shown under its application's name.
constexpr size_t kShortestTitle = 2;

// Localized names of the display entries (the English keys: no string table is shipped).
constexpr const char* kFullScreen = "Full Screen";
constexpr const char* kMainDisplay = "Main Display";
constexpr const char* kDisplayPrefix = "Display#";

std::string toUtf8(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) desktop::appendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::vector<std::string> toUtf8List(const std::vector<std::wstring>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(toUtf8(name));
  return out;
}

size_t characterCount(const std::string& utf8) {
  size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
  for (const auto& entry : list) {
    if (MacScreenCameraManager::NameMatches(entry, name)) return true;
  }
  return false;
}

}  // namespace

MacScreenCameraManager::~MacScreenCameraManager() { camera.reset(); }

bool MacScreenCameraManager::NameMatches(const std::string& listName, const std::string& applicationName) {
  return icu::UnicodeString::fromUTF8(listName).caseCompare(icu::UnicodeString::fromUTF8(applicationName),
                                                            U_FOLD_CASE_DEFAULT) == 0;
}

void MacScreenCameraManager::SetApplicationWhitelist(const std::vector<std::wstring>& names) {
  allowList = toUtf8List(names);
}

void MacScreenCameraManager::SetApplicationBlacklist(const std::vector<std::wstring>& names) {
  denyList = toUtf8List(names);
}

void MacScreenCameraManager::RefreshWindowAndAppLists() {
  ClearDesktopWindowInfoList();
  ClearApplicationInfoList();
  auto desktop = desktop::IDesktop::system();
  if (!desktop->accessibilityEnabled()) return;
  for (const auto& app : desktop->launchedApplications()) {
    if (!allowList.empty() && (app.name.empty() || !listed(allowList, app.name))) continue;
    if (!denyList.empty() && !app.name.empty() && listed(denyList, app.name)) continue;
    const desktop::AxRef element = desktop->applicationElement(app.pid);
    if (!element) continue;
    auto windows = desktop::axList(*desktop, element, desktop::ax::kWindows);
    if (!windows) continue;
    std::shared_ptr<const desktop::RgbaImage> icon;
    if (auto image = desktop->applicationIcon(app.pid)) icon = std::make_shared<const desktop::RgbaImage>(std::move(*image));
    for (const auto& window : *windows) {
      auto title = desktop::axString(*desktop, window, desktop::ax::kTitle);
      if (!title || title->empty() || *title == kExcludedWindowTitle) continue;
      DesktopWindowInfo entry;
      entry.name = characterCount(*title) < kShortestTitle ? app.name : *title;
      entry.isDisplay = false;
      entry.processId = app.pid;
      entry.element = window;
      entry.engine = camera.get();
      entry.icon = icon;
      windowList.insert(windowList.begin(), std::move(entry));
    }
    if (!windows->empty()) {
      ApplicationInfo info;
      info.name = app.name;
      info.bundleId = app.bundleId;
      info.element = element;
      info.icon = icon;
      info.processId = app.pid;
      applicationList.insert(applicationList.begin(), std::move(info));
    }
  }
}

DesktopWindowInfo* MacScreenCameraManager::GetTopmostWindowList(long* count) {
  if (count) *count = 1;
  const auto displays = desktop::IDesktop::system()->activeDisplays();
  if (displays.empty()) return nullptr;
  const size_t n = displays.size();
  if (count) *count = static_cast<long>(n);
  for (size_t k = n; k >= 1; --k) {
    DesktopWindowInfo entry;
    entry.isDisplay = true;
    entry.displayId = displays[k - 1].id;
    entry.engine = camera.get();
    entry.name = n == 1 ? kFullScreen : k == 1 ? kMainDisplay : kDisplayPrefix + std::to_string(k);
    windowList.insert(windowList.begin(), std::move(entry));
  }
  return &windowList.front();
}

bool MacScreenCameraManager::SetScreenShareSource(int captureType, const std::vector<int>& windows,
                                                  const std::vector<int>& apps, int display, bool writeFile) {
  if (!camera) return false;
  camera->ClearDesiredWindowInfoList();
  camera->ClearDesiredApplicationInfoList();
  camera->GetSelectedWindows(windowList, windows, captureType);
  camera->setCaptureType(static_cast<NsQuenth::CaptureType>(captureType));
  camera->clearWindowIdsResolved();
  const DesktopWindowInfo* source = nullptr;
  if (captureType == NsQuenth::kScreen) {
    for (size_t i = 0; i < windowList.size() && i < windows.size() && !source; ++i) {
      if (windows[i] > 0) source = &windowList[i];
    }
  } else if (captureType == NsQuenth::kWindows || captureType == NsQuenth::kApplications) {
    camera->GetSelectedApplications(applicationList, apps);
    int displaysSeen = 0;
    for (const auto& entry : windowList) {
      if (!entry.isDisplay) continue;
      if (displaysSeen++ == (display == 0 ? 0 : 1)) {
        source = &entry;
        break;
      }
    }
  }
  camera->SetScreenShareSource(source);
  if (writeFile) WriteShareDescription(vqssJson());
  return true;
}

void MacScreenCameraManager::ScreenDialogResult(int, int captureType, const std::vector<int>& apps,
                                                const std::vector<int>& windows, bool fullScreenChoice, int display) {
  if (SetScreenShareSource(captureType, windows, apps, display, false)) fullScreen = fullScreenChoice;
}

std::string MacScreenCameraManager::vqssJson() const {
  const NsQuenth::CaptureType type = camera ? camera->captureType() : NsQuenth::kScreen;
  Json::Value root(Json::objectValue);
  root["type"] = type == NsQuenth::kWindows ? 1 : type == NsQuenth::kApplications ? 2 : 0;
  root["display"] = Json::UInt(camera ? camera->shareSourceDisplay() : 0);
  root["apps"] = Json::Value(Json::arrayValue);
  root["windows"] = Json::Value(Json::arrayValue);
  root["restrictedApps"] = Json::Value(Json::arrayValue);
  root["allowedApps"] = Json::Value(Json::arrayValue);
  if (type == NsQuenth::kApplications) {
    for (const auto& app : applicationList) {
      if (app.selected) root["apps"].append(app.bundleId);
    }
  } else if (type == NsQuenth::kWindows) {
    for (const auto& entry : windowList) {
      if (entry.shared && !entry.isDisplay) root["windows"].append(Json::UInt(entry.windowId));
    }
  } else {
    for (const auto& name : denyList) {
      if (name != kOwnApplicationName) root["restrictedApps"].append(name);
    }
    for (const auto& name : allowList) root["allowedApps"].append(name);
  }
  root["singleWindow"] = CPlatformConfig::getValuesFromCfg(L"ScreenShare", L"useCEFSSoptionsOnly") == L"true";
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  return Json::writeString(writer, root);
}

void MacScreenCameraManager::setDialogPresenter(DialogPresenter presenter) {
  std::lock_guard lock(g_presenterMutex);
  g_presenter = std::move(presenter);
}

void MacScreenCameraManager::ShowScreenSharingDialog(CefRefPtr<CefBrowser> browser) {
  DialogPresenter presenter;
  {
    std::lock_guard lock(g_presenterMutex);
    presenter = g_presenter;
  }
  if (presenter) presenter(*this, browser);
}
