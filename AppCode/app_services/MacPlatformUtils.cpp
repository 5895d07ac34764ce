#include "app_services/MacPlatformUtils.h"

#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "app_base/StringUtils.h"
#include "mac/NSBundle.h"
#include "mac/NSUserDefaults.h"
#include "mac/NSWorkspace.h"

#include "include/cef_parser.h"

#include <boost/url/parse.hpp>

#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {
std::atomic<int> g_savedMicVolume{75};
}  // namespace

std::wstring CPlatformUtils::GetBaseUrl(const std::wstring& url) {
  const std::string text = CStringUtils::StringFromWide(url);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || parsed->scheme().empty() || !parsed->has_authority() || parsed->host().empty()) return {};
  return CStringUtils::WideFromString(std::string(parsed->scheme()) + "://" + std::string(parsed->host()));
}

std::string CPlatformUtils::getResourceAsString(const std::string& name, const std::string& /*type*/) {
  auto path = NSBundle::mainBundle().pathForResource(name);
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring CPlatformUtils::getOverriddenStartupUrl() {
  auto link = NSUserDefaults::standardUserDefaults().stringForKey("quenthprotolink");
  if (!link || link->empty()) return {};
  // Any page can have the detector start us with a link: only web addresses are opened.
  if (!CMeetingUrls::isWebUrl(*link)) {
    CLogger::logString(kLogWarning, "Launch link refused: not a web address");
    return {};
  }
  // The link can carry a session; the log shows it masked.
  CLogger::logString(kLogInfo, fmt::format("Launched from Detector with URL: {}", CStringUtils::MaskUrlSecrets(*link)));
  return CStringUtils::WideFromString(*link);
}

bool CPlatformUtils::saveMeetingData(const std::wstring& text) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setObject(CStringUtils::StringFromWide(text), "velnorquenthapp");
  defaults.synchronize();
  return true;
}

std::wstring CPlatformUtils::getEncodedHistoryData(bool encode) {
  auto stored = NSUserDefaults::standardUserDefaults().stringForKey("velnorquenthapp");
  if (!stored || stored->empty()) return {};
  std::wstring text = CStringUtils::WideFromString(*stored);
  if (!encode) return text;
  // UTF-16 little endian with its byte-order mark.
  std::string bytes = "\xFF\xFE";
  for (wchar_t wc : text) {
    auto c = static_cast<uint32_t>(wc);
    auto put = [&bytes](uint32_t unit) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>((unit >> 8) & 0xFF);
    };
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 | (c >> 10));
      put(0xDC00 | (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return CefBase64Encode(bytes.data(), bytes.size()).ToWString();
}

void CPlatformUtils::saveMicVolume(int volume) { g_savedMicVolume = volume; }
int CPlatformUtils::getSavedMicVolume() { return g_savedMicVolume; }

bool CPlatformUtils::launchOldApplication(const std::vector<std::wstring>& arguments) {
  if (arguments.empty()) return false;
  fs::path app = fs::path(NSBundle::mainBundle().bundlePath()).parent_path() / "Velnor Quenth Orvane.app";
  std::error_code ec;
  if (!fs::exists(app, ec)) return false;
  std::string url = CStringUtils::StringFromWide(arguments.front());
  // Any page can ask for this launch; the legacy application decodes the address again.
  if (CStringUtils::HoldsControlAtAnyDepth(url)) {
    CLogger::logString(kLogWarning, "Legacy launch refused: the address holds control characters");
    return false;
  }
  const std::string from = "shell.dwz";
  const std::string to = "shell_sgn.dwz";
  for (size_t pos = 0; (pos = url.find(from, pos)) != std::string::npos; pos += to.size()) url.replace(pos, from.size(), to);
  return NSWorkspace::sharedWorkspace().launchApplicationAtPath(app.string(), {"-dwzUrlRedirectfromCef", url}).has_value();
}

bool CPlatformUtils::saveProperty(const std::wstring&, const std::wstring&) { return false; }
std::wstring CPlatformUtils::loadProperty(const std::wstring&) { return {}; }

