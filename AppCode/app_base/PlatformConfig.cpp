#include "app_base/PlatformConfig.h"

#include "app_base/InstallerConfig.h"
#include "app_base/StringUtils.h"
#include "mac/NSBundle.h"

#include <boost/property_tree/ini_parser.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {
constexpr const char* kBundleName = "Velnor Quenth.app";

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

constexpr const char* kFolderName = "quenth";
constexpr const char* kLogPrefix = "velnorquenthapp";

// An XDG base folder: the variable when it holds an absolute path (relative ones are ignored, as
// the XDG rules say), else its default below the home folder.
fs::path xdgFolder(const char* variable, const char* belowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return fs::path(homeFolder()) / belowHome;
}

// The log files of the old place move into the new folder once; later starts find none there.
void moveOldLogs(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::vector<fs::path> old;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".log" && p.filename().string().rfind(kLogPrefix, 0) == 0 && it->is_regular_file(ec)) {
      old.push_back(p);
    }
  }
  for (const fs::path& p : old) {
    if (fs::exists(to / p.filename(), ec)) continue;
    fs::rename(p, to / p.filename(), ec);
  }
}

std::atomic<bool> g_reportsCfgErrors{true};
std::mutex g_lastCfgErrorMutex;
std::string g_lastCfgError;  // guarded by g_lastCfgErrorMutex

// Every query reads the file again: a fault is told once, and again only when the file changed.
void reportCfgError(const fs::path& file, const std::string& what) {
  if (!g_reportsCfgErrors.load()) return;
  struct stat st {};
  std::string key = what;
  if (::stat(file.c_str(), &st) == 0) {
    key += fmt::format(" {} {} {}.{}", st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  }
  {
    std::lock_guard lock(g_lastCfgErrorMutex);
    if (key == g_lastCfgError) return;
    g_lastCfgError = key;
  }
  std::fprintf(stdout, "Caught exception \"%s\"\n", what.c_str());
  std::fflush(stdout);
}

std::string treeValue(const pt::ptree& tree, const std::string& section, const std::string& key) {
  auto child = tree.get_child_optional(pt::ptree::path_type(section, '\0'));
  if (!child) return {};
  auto value = child->get_child_optional(pt::ptree::path_type(key, '\0'));
  return value ? value->data() : std::string();
}
}  // namespace

pt::ptree CPlatformConfig::parseCfg(std::istream& in) {
  pt::ptree tree;
  pt::ini_parser::read_ini(in, tree);
  return tree;
}

pt::ptree CPlatformConfig::readInstallerCfg() {
  fs::path path = fs::path(NSBundle::mainBundle().executablePath()).parent_path();
  while (path.filename() != kBundleName && !path.filename().empty() && !path.empty()) path = path.parent_path();
  // No bundle on the way up: the walk ends at the file-system root, whose file is read.
  fs::path file = path.parent_path() / "quenth.cfg";
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  try {
    std::ifstream in(file);
    if (!in) return {};
    return parseCfg(in);
  } catch (const pt::ini_parser_error& e) {
    // The reader names the file it read from a stream as unspecified.
    reportCfgError(file, pt::ini_parser_error(e.message(), file.string(), e.line()).what());
  } catch (const std::exception& e) {
    reportCfgError(file, e.what());
  }
  return {};
}

void CPlatformConfig::setReportsCfgErrors(bool reports) { g_reportsCfgErrors.store(reports); }

std::wstring CPlatformConfig::defaultCfgValue(const std::wstring& key) {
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

std::wstring CPlatformConfig::getValuesFromCfg(const std::wstring& section, const std::wstring& key) {
  pt::ptree tree = readInstallerCfg();
  std::wstring value = CStringUtils::WideFromString(
      treeValue(tree, CStringUtils::StringFromWide(section), CStringUtils::StringFromWide(key)));
  return value.empty() ? defaultCfgValue(key) : value;
}

bool CPlatformConfig::showDebugTools() { return getValuesFromCfg(L"DEBUG", L"ShowDebugTools") == L"true"; }

bool CPlatformConfig::singleLogFile() { return getValuesFromCfg(L"Logging", L"SingleLogFile") == L"true"; }

std::string CPlatformConfig::getTempFilePath() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::wstring CPlatformConfig::getDownloadPath() {
  fs::path dir = fs::path(homeFolder()) / "Downloads";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return CStringUtils::WideFromString(dir.string());
}

std::string CPlatformConfig::getOldBasePath() {
  try {
    if (std::string custom = CInstallerConfig::getCustomLogLocation(); !custom.empty()) return custom;
  } catch (const std::exception&) {
  }
  return homeFolder();
}

std::string CPlatformConfig::getCacheBasePath() { return (xdgFolder("XDG_CACHE_HOME", ".cache") / kFolderName).string(); }

std::string CPlatformConfig::getLogFileBasePath() {
  std::string fallback = homeFolder();
  const fs::path state = xdgFolder("XDG_STATE_HOME", ".local/state") / kFolderName;
  {
    std::error_code ec;
    fs::create_directories(state, ec);
    if (fs::is_directory(state, ec)) {
      fs::permissions(state, fs::perms::owner_all, ec);
      fallback = state.string();
    }
  }
  std::string custom;
  try {
    custom = CInstallerConfig::getCustomLogLocation();
  } catch (const std::exception&) {
  }
  if (custom.empty()) {
    // The logs of the old place come along; once moved, none is left there to move.
    if (fallback == state.string()) moveOldLogs(homeFolder(), state);
    return fallback;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(custom, ec);
  if (fs::is_directory(status)) return custom;
  std::string problem;
  if (fs::exists(status)) {
    problem = "it is not a folder";
  } else if (status.type() != fs::file_type::not_found) {
    problem = ec ? ec.message() : "it cannot be read";
  } else if (fs::create_directories(custom, ec), !ec && fs::is_directory(custom, ec)) {
    return custom;
  } else {
    problem = ec ? ec.message() : "it could not be made";
  }
  // Asked at every start of the log and by the cookie store: the user is told once a location.
  static std::mutex toldMutex;
  static std::string told;
  const std::string news = fmt::format("The log location {} of quenth.cfg cannot be used ({}); the log goes to {}.",
                                       CStringUtils::OneLogLine(custom), problem, fallback);
  std::lock_guard lock(toldMutex);
  if (news != told) {
    told = news;
    std::fprintf(stderr, "%s\n", news.c_str());
  }
  return fallback;
}

void CPlatformConfig::deleteExcessLogFile(const std::string& folder, int count) {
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
