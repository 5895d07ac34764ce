// The update check: the update description, the version rule, the mandatory and optional paths,
// and the client's side of the installer download.
#include "app/MacQuenthBrowserClient.h"
#include "app_base/AppVersion.h"
#include "app_base/CMacUtils.h"
#include "app_base/Logger.h"
#include "app_base/ProcessClock.h"
#include "app_base/StringUtils.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/URLRequestClient.h"
#include "app_update/InstallerHelper.h"
#include "mac/NSWindow.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <iterator>
#include <mutex>
#include <sys/utsname.h>

namespace {
std::mutex g_downloadUrlMutex;
std::wstring g_downloadUrl;

std::wstring widened(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

std::optional<int> number(const std::string& text, size_t from, size_t length) {
  if (from >= text.size()) return std::nullopt;
  std::string_view part = std::string_view(text).substr(from, length);
  int value = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || ptr == part.data()) return std::nullopt;
  return value;
}

std::optional<std::vector<unsigned long long>> versionParts(const std::wstring& version) {
  std::vector<std::wstring> pieces;
  CStringUtils::split(version, L'.', std::back_inserter(pieces));
  std::vector<unsigned long long> parts;
  for (const auto& piece : pieces) {
    if (piece.empty() || piece.size() > 18 || !std::all_of(piece.begin(), piece.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
      return std::nullopt;
    }
    parts.push_back(std::stoull(piece));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

bool isIntelMac() {
  utsname info{};
  return ::uname(&info) == 0 && std::string_view(info.machine) == "x86_64";
}
}  // namespace

std::wstring MacQuenthBrowserClient::runningVersion() {
  auto value = [](size_t part) { return std::stoi(std::string(kAppBuildNumbers[part])); };
  return fmt::format(L"{}.{}.{}.{}", value(0), value(1), value(2), value(3));
}

std::wstring MacQuenthBrowserClient::pendingDownloadUrl() {
  std::lock_guard lock(g_downloadUrlMutex);
  return g_downloadUrl;
}

std::optional<bool> MacQuenthBrowserClient::isNewerVersion(const std::wstring& a, const std::wstring& b) {
  auto pa = versionParts(a);
  auto pb = versionParts(b);
  if (!pa || !pb) return std::nullopt;
  for (size_t i = 0; i < std::min(pa->size(), pb->size()); ++i) {
    if ((*pa)[i] != (*pb)[i]) return (*pa)[i] > (*pb)[i];
  }
  return pa->size() > pb->size();
}

std::vector<TReleaseInfo> MacQuenthBrowserClient::readReleases(const std::string& description, bool intelMac) {
  auto document = CMacUtils::loadXmlFromBuffer(reinterpret_cast<const std::byte*>(description.data()), description.size());
  if (!document) return {};
  NSXMLElement root = document->rootElement();
  std::vector<NSXMLElement> platforms;
  if (intelMac) {
    CLogger::logString(kLogInfo, "Intel Mac detected");
    platforms = root.elementsForName("Macintel");
    if (platforms.empty()) platforms = root.elementsForName("Mac");
  } else {
    platforms = root.elementsForName("Mac");
  }
  if (platforms.empty()) return {};
  std::vector<TReleaseInfo> releases;
  for (const auto& element : platforms.front().elementsForName("Release")) {
    TReleaseInfo release;
    release.version = widened(element.attributeForName("Version").value_or(""));
    release.mandatory = element.attributeForName("Update").value_or("") == "mandatory";
    const std::string date = element.attributeForName("ReleaseDate").value_or("");
    auto year = number(date, 0, 4);
    auto month = number(date, 5, 2);
    auto day = number(date, 8, 2);
    // A date or version that cannot be read makes the whole description unusable.
    if (!year || !month || !day || !versionParts(release.version)) return {};
    release.year = *year;
    release.month = *month;
    release.day = *day;
    auto paths = element.elementsForName("DownloadPath");
    if (!paths.empty()) release.downloadPath = widened(paths.front().stringValue());
    for (const auto& text : element.elementsForName("Description")) {
      const std::string lang = text.attributeForName("lang").value_or("");
      const std::string value = text.stringValue();
      if (!lang.empty() && !value.empty()) release.descriptions[widened(lang)] = widened(value);
    }
    releases.push_back(std::move(release));
  }
  return releases;
}

void MacQuenthBrowserClient::showNoUpdateWindow() {
  if (auto window = NoUpdateAvailableController::initWithWindowNibName("NoUpdateAvailable")) window->showWindow();
}

void MacQuenthBrowserClient::checkForUpdates(std::wstring url, bool showNoUpdate, bool forceMandatory) {
  // The page's address is tried first; when it gives no update description, the configured one.
  // Both are fetched without blocking this thread.
  const std::wstring configured = CInstallerHelper::getUpdateDescrUrl();
  std::vector<std::wstring> addresses;
  if (!url.empty() && url != configured) addresses.push_back(url);
  addresses.push_back(configured);
  CefRefPtr<MacQuenthBrowserClient> self(this);
  auto attempt = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<std::function<void(size_t)>> weakAttempt = attempt;
  *attempt = [self, addresses, showNoUpdate, forceMandatory, weakAttempt](size_t index) {
    const std::wstring requestUrl = fmt::format(L"{}?noCache={}", addresses[index], GetProcessTime());
    auto keep = weakAttempt.lock();
    auto started = CURLRequestClient::makeRequest(
        requestUrl, [self, addresses, index, showNoUpdate, forceMandatory, keep](const CBuffer<std::byte>& body) {
          const bool usable = CMacUtils::loadXmlFromBuffer(body.bytes ? body.bytes.get() + body.consumed : nullptr,
                                                           body.size - body.consumed) != nullptr;
          if (!usable && index + 1 < addresses.size() && keep) {
            (*keep)(index + 1);
            return;
          }
          self->onUpdateDescription(body, showNoUpdate, forceMandatory);
        });
    if (!started && showNoUpdate) self->showNoUpdateWindow();
  };
  (*attempt)(0);
}

void MacQuenthBrowserClient::onUpdateDescription(const CBuffer<std::byte>& body, bool showNoUpdate, bool forceMandatory) {
  bool newerFound = false;
  auto exit = [&] {
    if (!newerFound && showNoUpdate) {
      executeJs(L"showProgressBar(false, 0);");
      showNoUpdateWindow();
    }
  };
  const size_t held = body.size - body.consumed;
  if (held == 0) return exit();
  std::string text(reinterpret_cast<const char*>(body.bytes.get() + body.consumed), held);
  auto releases = readReleases(text, isIntelMac());
  if (releases.empty()) return exit();
  const std::wstring running = runningVersion();
  std::stable_sort(releases.begin(), releases.end(), [](const TReleaseInfo& a, const TReleaseInfo& b) {
    return isNewerVersion(a.version, b.version).value_or(false);
  });
  const TReleaseInfo& newest = releases.front();
  if (!isNewerVersion(newest.version, running).value_or(false)) return exit();
  bool mandatory = newest.mandatory;
  std::wstring dialogText;
  if (releases.size() >= 2) {
    const std::wstring lang = CMacUtils::getLangId();
    auto notNewer = std::find_if(releases.begin(), releases.end(), [&](const TReleaseInfo& r) {
      return !isNewerVersion(r.version, running).value_or(false);
    });
    if (notNewer != releases.end()) {
      for (auto it = releases.begin(); it != notNewer; ++it) mandatory = mandatory || it->mandatory;
      auto description = newest.descriptions.find(lang);
      dialogText = fmt::format(L"Version = {}\r\nRelease Date {:0>4}:{:0>2}:{:0>2}\r\n{}\r\n\r\n", newest.version,
                               newest.year, newest.month, newest.day,
                               description != newest.descriptions.end() ? description->second : std::wstring());
    }
  }
  newerFound = true;
  if (mandatory || forceMandatory) {
    CLogger::logString(kLogInfo, "Mandatory Update available");
    startInstallThread(newest.downloadPath);
    return;
  }
  CLogger::logString(kLogInfo, "Optional Update available");
  if (windowDialog) return;
  windowDialog = UpdateWindowDialog::initWithWindowNibName("UpdateWindowDialog");
  CLogger::logString(kLogInfo, fmt::format(L"Description for optional dialog : {}", dialogText));
  if (windowDialog) {
    windowDialog->setVersionString(dialogText);
    windowDialog->loadWindow();
  }
  std::lock_guard lock(g_downloadUrlMutex);
  g_downloadUrl = newest.downloadPath;
}

void MacQuenthBrowserClient::updateApplication(std::wstring url) {
  const std::string temp = CPlatformUtils::getTempFilePath();
  const std::wstring address = fmt::format(L"{}?noCache={}", url, GetProcessTime());
  const bool done = CInstallerHelper::downloadPayload(address, CStringUtils::WideFromString(temp), this);
  if (!done || needCancellation()) executeJs(L"showProgressBar(false, 0);");
}

void MacQuenthBrowserClient::setProgress(double fraction, std::wstring_view, double, long long) {
  executeJs(fmt::format(L"showProgressBar(true, {});", fraction * 0.9 * 100));
}

void MacQuenthBrowserClient::Complete(std::wstring_view text) {
  CLogger::logString(kLogInfo, fmt::format(L"Update Workflow: Download Completed from URL: {}", text));
  CloseAllBrowsers(true);
  NSApplication::sharedApplication().terminate();
}
