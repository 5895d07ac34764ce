// The plug-in as the add-in uses it: loaded with dlopen, its four exports resolved by name, and a
// real conversion by LibreOffice where it is installed.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "PptxWriter.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using IsSupportedFn = int (*)();
using VersionFn = bool (*)(wchar_t*, int, wchar_t*, int);
using ConvertFn = int (*)(const wchar_t*, wchar_t*, int*);
using DeleteFn = int (*)(const wchar_t*);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = ::dlopen(SLIDEWRIGHT_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    supported_ = reinterpret_cast<IsSupportedFn>(::dlsym(handle_, "IsPPTXtoPPTSupported"));
    version_ = reinterpret_cast<VersionFn>(::dlsym(handle_, "GetPowerPointVersion"));
    convert_ = reinterpret_cast<ConvertFn>(::dlsym(handle_, "ConvertPPTXtoPPT"));
    delete_ = reinterpret_cast<DeleteFn>(::dlsym(handle_, "DeleteOutputFile"));
    ASSERT_TRUE(supported_ && version_ && convert_ && delete_);
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  // Hides LibreOffice from the plug-in.
  void withoutOffice() { ::setenv("PATH", "/nonexistent", 1); }

  void* handle_ = nullptr;
  IsSupportedFn supported_ = nullptr;
  VersionFn version_ = nullptr;
  ConvertFn convert_ = nullptr;
  DeleteFn delete_ = nullptr;
  std::string savedPath_;
  quenth::testpeers::TempDirectory dir_{"slidewright-plugin"};
};

TEST_F(PluginTest, WithoutAPresentationApplicationNothingConverts) {
  withoutOffice();
  EXPECT_EQ(supported_(), 2000);
  wchar_t v1[8], v2[8];
  ASSERT_TRUE(version_(v1, 8, v2, 8));
  EXPECT_EQ(std::wstring(v1), L"0.0");
  EXPECT_EQ(std::wstring(v2), L"0.0");
  EXPECT_FALSE(version_(v1, 3, v2, 8));
  const fs::path source = dir_.Path() / "deck.pptx";
  ASSERT_TRUE(converter::testing::WritePptx(source));
  wchar_t destination[1024] = {};
  int capacity = 1024;
  EXPECT_EQ(convert_(source.wstring().c_str(), destination, &capacity), 5000);
}

TEST_F(PluginTest, DestinationBufferAndExistingFilesAreChecked) {
  withoutOffice();
  const std::wstring source = (dir_.Path() / "deck.pptx").wstring();
  wchar_t empty[10] = {};
  int capacity = 10;
  EXPECT_EQ(convert_(source.c_str(), empty, &capacity), 1003);
  EXPECT_EQ(capacity, static_cast<int>(std::string("/tmp/KVQXXXXXX/deck.ppt").size()) + 1);
  EXPECT_EQ(empty[0], L'\0');
  std::ofstream(dir_.Path() / "taken.ppt") << "x";
  std::wstring taken = (dir_.Path() / "taken.ppt").wstring();
  std::vector<wchar_t> buffer(taken.begin(), taken.end());
  buffer.push_back(L'\0');
  capacity = static_cast<int>(buffer.size());
  EXPECT_EQ(convert_(source.c_str(), buffer.data(), &capacity), 1001);
}

TEST_F(PluginTest, DeletingOutputRemovesOnlyOurFolders) {
  EXPECT_EQ(delete_((dir_.Path() / "absent.ppt").wstring().c_str()), 3);
  std::ofstream(dir_.Path() / "elsewhere.ppt") << "x";
  EXPECT_EQ(delete_((dir_.Path() / "elsewhere.ppt").wstring().c_str()), 1);
  EXPECT_TRUE(fs::exists(dir_.Path()));
  std::string folder = "/tmp/KVQXXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::ofstream(folder + "/deck.ppt") << "x";
  EXPECT_EQ(delete_((fs::path(folder) / "deck.ppt").wstring().c_str()), 0);
  EXPECT_FALSE(fs::exists(folder));
}

// A program named soffice in a "program" folder is taken for the presentation application; the
// hostile calls below must end before anything runs it.
TEST_F(PluginTest, HostilePathsEndAsStatusesInTheCallingProcess) {
  const fs::path program = dir_.Path() / "office" / "program";
  fs::create_directories(program);
  const fs::path ran = dir_.Path() / "soffice-ran";
  std::ofstream(program / "soffice") << "#!/bin/sh\ntouch '" << ran.string() << "'\nexit 1\n";
  fs::permissions(program / "soffice", fs::perms::owner_all);
  ::setenv("PATH", program.c_str(), 1);
  ASSERT_EQ(supported_(), 0);

  const fs::path deck = dir_.Path() / "deck.pptx";
  ASSERT_TRUE(converter::testing::WritePptx(deck));
  const std::wstring good = deck.wstring();
  const std::wstring loneSurrogate{static_cast<wchar_t>(0xD800)};
  const std::wstring surrogateInName = (dir_.Path() / "x").wstring() + static_cast<wchar_t>(0xDFFF) + L".ppt";
  const std::wstring freeDestination = (dir_.Path() / "out.ppt").wstring();
  struct Case {
    const char* what;
    std::wstring source;
    std::wstring destination;
    int result;
  };
  const Case cases[] = {
      {"lone surrogate source", loneSurrogate, L"", 2006},
      {"empty source", L"", L"", 2006},
      {"lone surrogate source, given destination", loneSurrogate, freeDestination, 2006},
      {"lone surrogate destination", good, loneSurrogate, 2001},
      {"surrogate inside the destination's name", good, surrogateInName, 2001},
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> buffer(1024, L'\0');
    std::copy(c.destination.begin(), c.destination.end(), buffer.begin());
    int capacity = static_cast<int>(buffer.size());
    EXPECT_EQ(convert_(c.source.c_str(), buffer.data(), &capacity), c.result) << c.what;
    if (c.destination.empty()) EXPECT_EQ(buffer[0], L'\0') << c.what;
  }
  EXPECT_EQ(delete_(loneSurrogate.c_str()), 3);
  EXPECT_EQ(delete_(L""), 3);
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(PluginTest, LibreOfficeConvertsARealPresentation) {
  if (::access("/usr/bin/soffice", X_OK) != 0) {
    if (quenth::testpeers::RunningUnderCi()) FAIL() << "LibreOffice (soffice) is not installed";
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("HOME", dir_.Path().c_str(), 1);
  ASSERT_EQ(supported_(), 0);
  const fs::path source = dir_.Path() / "Quarterly review.pptx";
  ASSERT_TRUE(converter::testing::WritePptx(source));
  wchar_t destination[1024] = {};
  int capacity = 1024;
  ASSERT_EQ(convert_(source.wstring().c_str(), destination, &capacity), 0);
  const fs::path result = fs::path(std::wstring(destination));
  EXPECT_EQ(result.filename(), "Quarterly review.ppt");
  EXPECT_EQ(result.parent_path().parent_path(), "/tmp");
  std::ifstream in(result, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  const auto described = quenth::testpeers::RunProgram({"/usr/bin/file", "-b", result.string()}, 30s);
  EXPECT_NE(described.output.find("Composite Document File"), std::string::npos) << described.Describe();
  EXPECT_FALSE(fs::exists(result.parent_path() / "SimpleName.pptx"));
  EXPECT_EQ(delete_(destination), 0);
  EXPECT_FALSE(fs::exists(result.parent_path()));
}

}  // namespace
