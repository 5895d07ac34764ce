// Unpacking a downloaded installer archive: the size bound holds against what the entries really
// hold (not what the archive claims), and an archive with links is refused.
#include "app_update/UpdateArchive.h"

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uintmax_t kCap = 1 << 20;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes `size` as the uncompressed size of every entry, in its local and its central header: an
// archive that claims less than it holds.
void claimSize(const fs::path& archive, std::uint32_t size) {
  std::string bytes = readFile(archive);
  const struct {
    const char* signature;
    std::size_t sizeOffset;
  } headers[] = {{"PK\x03\x04", 22}, {"PK\x01\x02", 24}};
  for (const auto& header : headers) {
    for (std::size_t at = 0; (at = bytes.find(header.signature, at)) != std::string::npos; at += 4) {
      for (int i = 0; i < 4; ++i) bytes[at + header.sizeOffset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  }
  writeFile(archive, bytes);
}

class UpdateArchiveTest : public ::testing::Test {
 protected:
  // Zips the tree below `source` (links stored as links) into the update folder's archive.
  fs::path zip(const fs::path& source) {
    const fs::path archive = folder() / "VelnorQuenthInstaller.zip";
    auto r = quenth::testpeers::RunProgram(
        {"/bin/sh", "-c", "cd '" + source.string() + "' && zip -qry '" + archive.string() + "' ."}, 30s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return archive;
  }
  fs::path source() const { return dir_.Path() / "source"; }
  fs::path folder() const { return dir_.Path() / "update"; }
  std::vector<std::string> unpacked() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  CUpdateArchive::Outcome unpack(const fs::path& archive) {
    int status = 0;
    return CUpdateArchive::unpack(archive, folder(), kCap, status);
  }

  void SetUp() override { fs::create_directories(folder()); }
  quenth::testpeers::TempDirectory dir_{"update-archive"};
};

TEST_F(UpdateArchiveTest, AnInstallerWithinTheBoundUnpacks) {
  writeFile(source() / "VelnorQuenthInstaller.app/Contents/MacOS/VelnorQuenthInstaller", std::string(kCap / 2, 'x'));
  const fs::path archive = zip(source());
  int status = -1;
  EXPECT_EQ(CUpdateArchive::unpack(archive, folder(), kCap, status), CUpdateArchive::Outcome::kUnpacked);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fs::file_size(folder() / "VelnorQuenthInstaller.app/Contents/MacOS/VelnorQuenthInstaller"), kCap / 2);
}

TEST_F(UpdateArchiveTest, ContentsBeyondTheBoundAreNeverWritten) {
  // Both are refused before anything is unpacked: one says what it holds, the other claims a few
  // bytes for four times the bound.
  for (const bool lying : {false, true}) {
    SCOPED_TRACE(lying ? "claims less" : "says what it holds");
    fs::remove_all(source());
    fs::remove_all(folder());
    fs::create_directories(folder());
    writeFile(source() / "VelnorQuenthInstaller.app/Contents/big", std::string(4 * kCap, '\0'));
    const fs::path archive = zip(source());
    if (lying) claimSize(archive, 1000);
    EXPECT_EQ(unpack(archive), CUpdateArchive::Outcome::kTooLarge);
    EXPECT_EQ(unpacked(), std::vector<std::string>{"VelnorQuenthInstaller.zip"});
  }
}

TEST_F(UpdateArchiveTest, ArchivesWithLinksAreRefused) {
  const fs::path secret = dir_.Path() / "secret";
  writeFile(secret, "SECRET");
  struct Case {
    const char* name;
    fs::path link;
  } cases[] = {{"the installer's program", "VelnorQuenthInstaller.app/Contents/MacOS/VelnorQuenthInstaller"},
               {"a payload file", "VelnorQuenthInstaller.app/Contents/Resources/QuenthApp/quenth.cfg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source());
    fs::remove_all(folder());
    fs::create_directories(folder());
    writeFile(source() / "VelnorQuenthInstaller.app/Contents/Info.plist", "<plist/>");
    fs::create_directories((source() / c.link).parent_path());
    fs::create_symlink(secret, source() / c.link);
    EXPECT_EQ(unpack(zip(source())), CUpdateArchive::Outcome::kHoldsLinks);
    EXPECT_EQ(unpacked(), std::vector<std::string>{"VelnorQuenthInstaller.zip"});
    EXPECT_EQ(readFile(secret), "SECRET");
  }
}

TEST_F(UpdateArchiveTest, WhatIsNoArchiveFails) {
  writeFile(folder() / "VelnorQuenthInstaller.zip", std::string(5000, 'z'));
  EXPECT_EQ(unpack(folder() / "VelnorQuenthInstaller.zip"), CUpdateArchive::Outcome::kFailed);
  EXPECT_EQ(unpack(folder() / "absent.zip"), CUpdateArchive::Outcome::kFailed);
}

}  // namespace
