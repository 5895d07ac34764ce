// The real program from a copy of its bundle, with its own quenth.cfg, home and runtime folders,
// and a private X server for the runs that need a display. Tests observe it from outside: its
// log, its exit, what it starts.
#pragma once

#include "app_services/InternalWebServer.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

namespace programtest {
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace programtest

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    copyBundle();
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(logs());
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    writeCfg("");
  }
  // The program and its web process module are linked, not copied (a debug bundle is some 200 MB
  // and runs copy it at once); the resources, which tests change, are copied.
  void copyBundle() const {
    namespace fs = std::filesystem;
    const fs::path source(QUENTH_BUNDLE);
    std::error_code linked;
    fs::copy(source, bundle(), fs::copy_options::recursive | fs::copy_options::create_hard_links, linked);
    if (linked) {
      fs::remove_all(bundle());
      fs::copy(source, bundle(), fs::copy_options::recursive);
      return;
    }
    fs::remove_all(resources());
    fs::copy(source / "Contents" / "Resources", resources(), fs::copy_options::recursive);
  }
  std::filesystem::path bundle() const { return dir.Path() / "Velnor Quenth.app"; }
  std::filesystem::path resources() const { return bundle() / "Contents" / "Resources"; }
  std::filesystem::path exe() const { return bundle() / "Contents" / "MacOS" / "cefquenth"; }
  std::filesystem::path home() const { return dir.Path() / "home"; }
  std::filesystem::path logs() const { return dir.Path() / "logs"; }
  std::filesystem::path logFile() const { return logs() / "velnorquenthapp.log"; }
  std::filesystem::path runtime() const { return dir.Path() / "run"; }
  void writeCfg(const std::string& extra) const {
    std::ofstream(dir.Path() / "quenth.cfg") << "[Logging]\nlocation = " << logs().string() << "\nLogLevel = Debug\n"
                                             << extra;
  }
  // The program with a private home, configuration, state and cache folders and, unless given, no display.
  std::vector<std::string> command(std::vector<std::string> args, const std::string* display = nullptr) const {
    std::vector<std::string> cmd = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                    "HOME=" + home().string(), "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                                    "XDG_STATE_HOME=" + (home() / ".local/state").string(),
                                    "XDG_CACHE_HOME=" + (home() / ".cache").string(),
                                    "XDG_RUNTIME_DIR=" + runtime().string()};
    if (display != nullptr) cmd.push_back("DISPLAY=" + *display);
    cmd.push_back(exe().string());
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
  }

  // A private X server for a run with a display: the engine's windows are real there.
  const std::string* display() {
    std::string error;
    if (!xvfb_) {
      xvfb_ = std::make_unique<desktop::testing::CXvfbServer>(1024, 768);
      if (!xvfb_->start(error)) ADD_FAILURE() << error;
    }
    return &xvfb_->displayName();
  }

  // The program's own page folder (of the bundle's copy), which its loopback page server serves.
  std::filesystem::path pagesFolder() const { return resources() / "www"; }
  // Puts `html` into the program's page folder as `name` and makes the start page go on to it, with
  // `suffix` ("?..." or "#...") after it: pages of the program's own origin get its extensions.
  void trustedPage(const std::string& name, const std::string& html, const std::string& suffix = "") const {
    std::ofstream(pagesFolder() / name) << html;
    std::ofstream(pagesFolder() / "index.html") << "<!DOCTYPE html><html><body><script>location.replace("
                                                << std::quoted(name + suffix) << ");</script></body></html>";
  }
  // Serves `html` from the fixture's loopback server, an origin the program does not trust, as
  // `name`; the page's address, with `suffix` after it.
  std::string servePage(const std::string& name, const std::string& html, const std::string& suffix = "") {
    const std::filesystem::path www = dir.Path() / "pages";
    std::filesystem::create_directories(www);
    std::ofstream(www / name) << html;
    if (!pages_) {
      pages_ = std::make_unique<InternalWebServer>();
      if (!pages_->start(www)) ADD_FAILURE() << "the page server did not start";
    }
    return "http://127.0.0.1:" + std::to_string(pages_->port()) + "/" + name + suffix;
  }
  // Runs the program on `html` as one of its own pages (trustedPage), with a display, until the
  // page closes its window (a generous time-out is the last guard).
  quenth::testpeers::ProgramResult runPage(const std::string& name, const std::string& html,
                                           const std::string& suffix = "") {
    trustedPage(name, html, suffix);
    return quenth::testpeers::RunProgram(command({}, display()), std::chrono::seconds(120));
  }
  // A console line of a page, as the program logs it.
  bool pageLogged(const std::string& text) const {
    return programtest::readFile(logFile()).find(") : " + text + "\n") != std::string::npos;
  }

  quenth::testpeers::TempDirectory dir{"cefquenth-test"};
  std::unique_ptr<desktop::testing::CXvfbServer> xvfb_;
  std::unique_ptr<InternalWebServer> pages_;
};
