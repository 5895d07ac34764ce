#include "converter/Slidewright.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "PptxWriter.h"
#include "converter/Util.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using converter::Slidewright;
using converter::testing::WritePptx;

constexpr const char* kVerifier = "<p:modifyVerifier cryptProviderType=\"rsaAES\" spinCount=\"100000\"/>";

class ChecksTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.Path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  quenth::testpeers::TempDirectory dir_{"slidewright"};
  Slidewright plugin_{dir_.Path()};
};

TEST_F(ChecksTest, SourcesAreToldApartByTheirFirstBytes) {
  struct Case {
    fs::path path;
    bool openable, valid, protectedFile;
  } cases[] = {
      {dir_.Path() / "missing.pptx", false, false, false},
      {file("empty.pptx", ""), true, false, false},
      {file("text.pptx", "hello"), true, false, false},
      {file("zip.pptx", "PKxx"), true, true, false},
      {file("crypt.pptx", "\xD0\xCF\x11\xE0"), true, true, true},
      {file("one.pptx", "P"), true, false, false},
  };
  for (const auto& c : cases) {
    bool openable = true, valid = true, protectedFile = true;
    plugin_.IsValidPPTXFile(c.path.string(), openable, valid, protectedFile);
    EXPECT_EQ(openable, c.openable) << c.path;
    EXPECT_EQ(valid, c.valid) << c.path;
    EXPECT_EQ(protectedFile, c.protectedFile) << c.path;
  }
}

TEST_F(ChecksTest, PasswordToModifyIsFoundInThePresentationPart) {
  ASSERT_TRUE(WritePptx(dir_.Path() / "plain.pptx"));
  ASSERT_TRUE(WritePptx(dir_.Path() / "locked.pptx", kVerifier));
  ASSERT_TRUE(WritePptx(dir_.Path() / "upper.pptx", kVerifier, "PPT/Presentation.XML"));
  ASSERT_TRUE(WritePptx(dir_.Path() / "nopart.pptx", kVerifier, "ppt/other.xml"));
  EXPECT_FALSE(plugin_.IsReadOnlyPasswordPPTXFile((dir_.Path() / "plain.pptx").string()));
  EXPECT_TRUE(plugin_.IsReadOnlyPasswordPPTXFile((dir_.Path() / "locked.pptx").string()));
  EXPECT_TRUE(plugin_.IsReadOnlyPasswordPPTXFile((dir_.Path() / "upper.pptx").string()));
  EXPECT_FALSE(plugin_.IsReadOnlyPasswordPPTXFile((dir_.Path() / "nopart.pptx").string()));
  EXPECT_FALSE(plugin_.IsReadOnlyPasswordPPTXFile(file("fake.pptx", "PK not a zip").string()));
}

TEST(CryptElementTest, OnlyADirectChildOfThePresentationCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"<p:presentation><p:modifyVerifier/></p:presentation>", true},
      {"<?xml version=\"1.0\"?>\n<P:PRESENTATION>\n  <P:MODIFYVERIFIER/></P:PRESENTATION>", true},
      {"<p:presentation><x><p:modifyVerifier/></x></p:presentation>", false},
      {"<other/><p:presentation/>", false},
      {"<p:presentation><p:modifyVerifier></p:presentation>", true},  // not well-formed
      {"", true},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(converter::IsCryptElementPresent(xml), expected) << xml;
}

// What the process writes on its standard error while the object lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

TEST(VersionTest, BundleVersionsAndVersionRecordsDecode) {
  StderrCapture stderrText;
  const std::tuple<const char*, unsigned, unsigned> cases[] = {
      {"14.1.0", 14, 1}, {"12.2", 12, 2}, {"15", 0, 0}, {".5", 0, 0}, {"16,3", 16, 3}, {"", 0, 0}};
  for (const auto& [text, major, minor] : cases) {
    unsigned ma = 9, mi = 9;
    converter::DecodeBundleVersion(text, ma, mi);
    EXPECT_EQ(ma, major) << text;
    EXPECT_EQ(mi, minor) << text;
  }
  unsigned major = 0, minor = 0;
  converter::DecodeVersionResource("\x11\x20", major, minor);
  EXPECT_EQ(major, 11u);
  EXPECT_EQ(minor, 2u);
  converter::DecodeVersionResource("\x09\x50", major, minor);
  EXPECT_EQ(major, 9u);
  EXPECT_EQ(minor, 5u);
  // A plug-in of another program keeps its standard error clean.
  EXPECT_EQ(stderrText.text(), "");
}

TEST(SupportedSystemTest, OldestReleaseAndServerEditions) {
  using converter::SystemVersion;
  EXPECT_FALSE(converter::IsSupportedOS(SystemVersion{10, 4, 8}, nullptr));
  EXPECT_TRUE(converter::IsSupportedOS(SystemVersion{10, 4, 9}, nullptr));
  EXPECT_TRUE(converter::IsSupportedOS(SystemVersion{10, 5, 0}, nullptr));
  EXPECT_TRUE(converter::IsSupportedOS(SystemVersion{11, 0, 0}, nullptr));
  EXPECT_FALSE(converter::IsSupportedOS(SystemVersion{9, 9, 9}, nullptr));
  quenth::testpeers::TempDirectory dir("server");
  std::ofstream(dir.Path() / "ServerVersion.plist") << "x";
  EXPECT_FALSE(converter::IsSupportedOS(SystemVersion{11, 0, 0}, (dir.Path() / "ServerVersion.plist").c_str()));
}

TEST(UtilTest, PathsNamesAndTemporaryFolders) {
  EXPECT_EQ(Util::CreateDstPathWithCreateFolder("/a/b/Deck.pptx", false), "/tmp/KVQXXXXXX/Deck.ppt");
  EXPECT_EQ(Util::CreateDstPathWithCreateFolder("/a/b/Deck", false), "/tmp/KVQXXXXXX/Deck.ppt");
  EXPECT_EQ(Util::HfsPathFromPosix("/tmp/a:b/c d.ppt"), "Macintosh HD:tmp:a/b:c d.ppt");
  EXPECT_EQ(Util::CreateStringWithCFURL(Util::CreateCFURLWithString("/x y/%20ü")), "/x y/%20ü");
  EXPECT_EQ(Util::GetWstringFromCFStringRef("aü€😀"), L"aü€😀");
  EXPECT_EQ(Util::CreateCFStringFromWstring(L"aü€😀"), "aü€😀");
  EXPECT_EQ(Util::CreateCFStringFromWstring(std::wstring(1, static_cast<wchar_t>(0xD800))), std::nullopt);
  using Bytes = std::vector<unsigned char>;
  struct Case {
    const char* text;
    unsigned char lossByte;
    const char* encoding;
    bool terminator;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"a", 0, "UTF-32LE", false, Bytes{'a', 0, 0, 0}},
      {"a", 0, "UTF-8", true, Bytes{'a', 0}},
      {"a", 0, "UTF-16LE", true, Bytes{'a', 0}},  // the terminator is UTF-8's alone
      {"a\xc3\xa9", 0, "ISO-8859-1", false, Bytes{'a', 0xE9}},
      {"a\xe2\x82\xac", 0, "ISO-8859-1", false, std::nullopt},  // the euro sign is not in Latin-1
      {"a\xe2\x82\xac", '?', "ISO-8859-1", false, Bytes{'a', '?'}},
      {"a", 0, "NO-SUCH-ENCODING", false, std::nullopt},
      {"\xff", '?', "ISO-8859-1", false, std::nullopt},  // not UTF-8 to begin with
  };
  for (const Case& c : cases)
    EXPECT_EQ(Util::CreateCFStringToWstrRepresentation(c.text, c.lossByte, c.encoding, c.terminator), c.bytes)
        << c.text << " " << c.encoding;

  const fs::path made = fs::path(Util::CreateDstPathWithCreateFolder("/a/Deck.pptx", true)).parent_path();
  ASSERT_TRUE(fs::is_directory(made));
  EXPECT_EQ(made.filename().string().size(), 9u);
  quenth::testpeers::TempDirectory outside("slidewright-outside");
  std::ofstream(outside.Path() / "keep") << "x";
  fs::create_directory_symlink(outside.Path(), made / "link");
  EXPECT_TRUE(Util::DeleteTempFolderIfOurs(made));
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(outside.Path() / "keep"));

  const fs::path ten = "/tmp/KVQ" + std::to_string(::getpid()).substr(0, 1) + "abcdef";
  fs::create_directory(ten);
  EXPECT_FALSE(Util::DeleteTempFolderIfOurs(ten));
  EXPECT_TRUE(fs::exists(ten));
  fs::remove(ten);
  const fs::path linked = "/tmp/KVQlnk" + std::to_string(::getpid() % 1000 + 100).substr(0, 3);
  fs::create_directory_symlink(outside.Path(), linked);
  EXPECT_FALSE(Util::DeleteTempFolderIfOurs(linked));
  EXPECT_TRUE(fs::exists(outside.Path() / "keep"));
  fs::remove(linked);
}

TEST(UtilTest, ScriptsGetOneArgumentEachAndAnAnswerOfAtMost1024Bytes) {
  quenth::testpeers::TempDirectory dir("scripts");
  std::ofstream(dir.Path() / "echo.scpt") << "printf '  [%s]' \"$@\"; printf ' \\n'\n";
  std::ofstream(dir.Path() / "long.scpt") << "head -c 3000 /dev/zero | tr '\\0' x\n";
  EXPECT_EQ(Util::ExecuteAppleScript("echo.scpt", dir.Path(), {"$(touch pwned)", "a \"b\" 'c'", ""}),
            "[$(touch pwned)]  [a \"b\" 'c']  []");
  EXPECT_FALSE(fs::exists(dir.Path() / "pwned"));
  EXPECT_EQ(Util::ExecuteAppleScript("long.scpt", dir.Path(), {}), std::string(1024, 'x'));
  EXPECT_EQ(Util::ExecuteAppleScript("missing.scpt", dir.Path(), {}), "");
}

}  // namespace
