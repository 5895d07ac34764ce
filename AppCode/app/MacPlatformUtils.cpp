#include "app/MacPlatformUtils.h"

#include "app/CefHelper.h"
#include "app/InstallerHelper.h"
#include "app/Logger.h"
#include "app/StringUtils.h"
#include "mac/NSBundle.h"
#include "mac/NSUserDefaults.h"
#include "mac/NSWorkspace.h"

#include "include/cef_parser.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/url/parse.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <pwd.h>
#include <queue>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {
std::atomic<int> g_savedMicVolume{75};

constexpr const char* kBundleName = "Velnor Quenth.app";

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

std::string treeValue(const pt::ptree& tree, const std::string& section, const std::string& key) {
  auto child = tree.get_child_optional(pt::ptree::path_type(section, '\0'));
  if (!child) return {};
  auto value = child->get_child_optional(pt::ptree::path_type(key, '\0'));
  return value ? value->data() : std::string();
}
}  // namespace

pt::ptree CPlatformUtils::parseCfg(std::istream& in) {
  pt::ptree tree;
  pt::ini_parser::read_ini(in, tree);
  return tree;
}

pt::ptree CPlatformUtils::readInstallerCfg() {
  fs::path path = fs::path(NSBundle::mainBundle().executablePath()).parent_path();
  while (path.filename() != kBundleName && !path.filename().empty() && !path.empty()) path = path.parent_path();
  // No bundle on the way up: there is no configuration rather than one at the file-system root.
  if (path.filename() != kBundleName) return {};
  fs::path file = path.parent_path() / "quenth.cfg";
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  try {
    std::ifstream in(file);
    if (!in) return {};
    return parseCfg(in);
  } catch (const std::exception& e) {
    std::cout << "Caught exception \"" << e.what() << "\"" << std::endl;
    return {};
  }
}

std::wstring CPlatformUtils::defaultCfgValue(const std::wstring& key) {
  static const std::pair<const wchar_t*, const wchar_t*> kDefaults[] = {
      {L"AppLogging", L"true"},
      {L"LogLevel", L"Info"},
      {L"SingleLogFile", L"true"},
      {L"ShowDebugTools", L"false"},
      {L"EnableGpu", L"true"},
      {L"UseAEC", L"true"},
      {L"updateDescr", L"http://127.0.0.1:8000/UpdateDescr.xml"},
      {L"payloadGoUrl", L"http://127.0.0.1:8000/VelnorQuenthInstaller.zip"},
      {L"InduceCrash", L"false"},
  };
  for (const auto& [name, value] : kDefaults) {
    if (key == name) return value;
  }
  return {};
}

std::wstring CPlatformUtils::getValuesFromCfg(const std::wstring& section, const std::wstring& key) {
  pt::ptree tree = readInstallerCfg();
  std::wstring value = CStringUtils::WideFromString(
      treeValue(tree, CStringUtils::StringFromWide(section), CStringUtils::StringFromWide(key)));
  return value.empty() ? defaultCfgValue(key) : value;
}

bool CPlatformUtils::showDebugTools() { return getValuesFromCfg(L"DEBUG", L"ShowDebugTools") == L"true"; }

bool CPlatformUtils::singleLogFile() { return getValuesFromCfg(L"Logging", L"SingleLogFile") == L"true"; }

std::string CPlatformUtils::getTempFilePath() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::wstring CPlatformUtils::getDownloadPath() {
  fs::path dir = fs::path(homeFolder()) / "Downloads";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return CStringUtils::WideFromString(dir.string());
}

std::string CPlatformUtils::getLogFileBasePath() {
  try {
    std::string custom = CInstallerHelper::getCustomLogLocation();
    if (custom.empty()) return homeFolder();
    std::error_code ec;
    fs::file_status status = fs::status(custom, ec);
    if (fs::exists(status)) return custom;
    if (status.type() == fs::file_type::not_found && fs::create_directories(custom, ec) && !ec) return custom;
  } catch (const std::exception&) {
  }
  return homeFolder();
}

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

void CPlatformUtils::deleteExcessLogFile(const std::string& folder, int count) {
  struct Entry {
    fs::file_time_type time;
    fs::path path;
  };
  auto newer = [](const Entry& a, const Entry& b) { return a.time > b.time; };  // top = oldest
  std::priority_queue<Entry, std::vector<Entry>, decltype(newer)> heap(newer);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& p = it->path();
    if (p.extension() != ".log" || p.filename().string().rfind("velnorquenthapp", 0) != 0) continue;
    auto time = fs::last_write_time(p, ec);
    if (ec) return;
    heap.push({time, p});
    if (static_cast<long long>(heap.size()) >= count) {
      if (!fs::remove(heap.top().path, ec) || ec) return;
      heap.pop();
    }
  }
}

void CPlatformUtils::saveMicVolume(int volume) { g_savedMicVolume = volume; }
int CPlatformUtils::getSavedMicVolume() { return g_savedMicVolume; }

bool CPlatformUtils::launchOldApplication(const std::vector<std::wstring>& arguments) {
  if (arguments.empty()) return false;
  fs::path app = fs::path(NSBundle::mainBundle().bundlePath()).parent_path() / "Velnor Quenth Orvane.app";
  std::error_code ec;
  if (!fs::exists(app, ec)) return false;
  std::string url = CStringUtils::StringFromWide(arguments.front());
  const std::string from = "shell.dwz";
  const std::string to = "shell_sgn.dwz";
  for (size_t pos = 0; (pos = url.find(from, pos)) != std::string::npos; pos += to.size()) url.replace(pos, from.size(), to);
  return NSWorkspace::sharedWorkspace().launchApplicationAtPath(app.string(), {"-dwzUrlRedirectfromCef", url}).has_value();
}

bool CPlatformUtils::saveProperty(const std::wstring&, const std::wstring&) { return false; }
std::wstring CPlatformUtils::loadProperty(const std::wstring&) { return {}; }

long long GetProcessTime() { return CefHelper::getProcessTime(); }
