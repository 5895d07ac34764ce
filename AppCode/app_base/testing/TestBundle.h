// A throw-away application bundle for tests: "<tmp>/Velnor Quenth.app/Contents/{MacOS,Resources}"
// with quenth.cfg beside it, HOME and XDG_CONFIG_HOME inside the folder, and the main bundle
// pointed at it.
#pragma once

#include "mac/NSBundle.h"
#include "mac/NSUserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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
    oldXdg_ = getenvOr("XDG_CONFIG_HOME");
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
    NSBundle::overrideExecutablePathForTesting((macosDir() / "cefquenth").string());
    NSUserDefaults::standardUserDefaults().resetForTesting();
  }
  ~TestBundle() {
    NSBundle::overrideExecutablePathForTesting("");
    NSUserDefaults::standardUserDefaults().resetForTesting();
    restore("HOME", oldHome_);
    restore("XDG_CONFIG_HOME", oldXdg_);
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
  std::filesystem::path root_;
  std::string oldHome_;
  std::string oldXdg_;
};
