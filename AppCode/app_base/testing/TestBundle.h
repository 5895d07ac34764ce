// A throw-away application bundle for tests: "<tmp>/Velnor Quenth.app/Contents/{MacOS,Resources}"
// with quenth.cfg beside it, HOME and the XDG config, state and cache folders inside the
// folder, and the main bundle pointed at it.
#pragma once

#include "mac/NSBundle.h"
#include "mac/NSUserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

class TestBundle {
 public:
  TestBundle() {
    char pattern[] = "/tmp/quenth-app-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(macosDir());
    std::filesystem::create_directories(resourceDir());
    std::filesystem::create_directories(home());
    oldHome_ = getenvOr("HOME");
    setenv("HOME", home().c_str(), 1);
    for (const auto& [name, below] : kXdgFolders) {
      oldXdg_.push_back(getenvOr(name));
      setenv(name, (home() / below).c_str(), 1);
    }
    NSBundle::overrideExecutablePathForTesting((macosDir() / "cefquenth").string());
    NSUserDefaults::standardUserDefaults().resetForTesting();
  }
  ~TestBundle() {
    NSBundle::overrideExecutablePathForTesting("");
    NSUserDefaults::standardUserDefaults().resetForTesting();
    restore("HOME", oldHome_);
    for (std::size_t i = 0; i < std::size(kXdgFolders); ++i) restore(kXdgFolders[i].first, oldXdg_[i]);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path bundle() const { return root_ / "Velnor Quenth.app"; }
  std::filesystem::path macosDir() const { return bundle() / "Contents" / "MacOS"; }
  std::filesystem::path resourceDir() const { return bundle() / "Contents" / "Resources"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path cfgPath() const { return root_ / "quenth.cfg"; }

  void writeCfg(const std::string& text) const { writeFile(cfgPath(), text); }
  void writeResource(const std::string& name, const std::string& text) const { writeFile(resourceDir() / name, text); }
  static void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static std::string getenvOr(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
  }
  static void restore(const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
  static constexpr std::pair<const char*, const char*> kXdgFolders[] = {
      {"XDG_CONFIG_HOME", ".config"}, {"XDG_STATE_HOME", ".local/state"}, {"XDG_CACHE_HOME", ".cache"}};
  std::filesystem::path root_;
  std::string oldHome_;
  std::vector<std::string> oldXdg_;
};
