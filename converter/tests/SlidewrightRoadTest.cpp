// The two conversion roads against scripted applications: scripts and tools that record how they
// are called and answer as the real ones do.
#include "converter/Slidewright.h"

#include <gtest/gtest.h>

#include <fstream>

#include "PptxWriter.h"
#include "fakeprograms/fakeprogram.h"
#include "launchservices/testing/ScriptedLaunchServices.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using converter::Slidewright;
using quenth::fakeprograms::Args;
using quenth::fakeprograms::FakeProgram;

constexpr const char* kPowerPoint = "/Applications/Microsoft PowerPoint.app";
constexpr const char* kPack = "Open XML Converter.app";

// PowerPoint runs once the open script has run, until the quit script has.
class PowerPointServices : public launchservices::ScriptedLaunchServices {
 public:
  explicit PowerPointServices(fs::path resources) : resources_(std::move(resources)) {}
  std::vector<launchservices::RunningApplication> runningApplications() override {
    const bool opened = fs::exists(resources_ / "OpenPptx.scpt.args");
    const bool quit = fs::exists(resources_ / "ClosePowerPoint.scpt.args");
    if (neverRuns) return {};
    if (runningBefore || (opened && !quit)) return {{7, kPowerPoint, "com.microsoft.PowerPoint", "PowerPoint"}};
    return {};
  }
  bool runningBefore = false;
  bool neverRuns = false;

 private:
  fs::path resources_;
};

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.items[kPowerPoint] = {true, false, true};
    services_.info[{kPowerPoint, "CFBundleIdentifier"}] = "com.microsoft.PowerPoint";
    powerPointVersion("14.0");
    services_.handlers[".ppt"] = {kPowerPoint};
    // The conversion script writes the PPT where its third argument (an HFS path) says.
    std::ofstream(resources() / "Pptx2Ppt.scpt")
        << "{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } >> \"$0.args\"\n"
        << "out=\"/$(printf '%s' \"${3#*:}\" | tr ':/' '/:')\"\nprintf 'PPT' > \"$out\"\nprintf 0\n";
  }
  void powerPointVersion(const std::string& version) { services_.info[{kPowerPoint, "CFBundleVersion"}] = version; }
  fs::path resources() const { return dir_.Path(); }
  std::vector<Args> runsOf(const char* script) const { return FakeProgram::FromExisting(resources() / script).Runs(); }

  quenth::testpeers::TempDirectory dir_{"slidewright-road"};
  FakeProgram open_{resources() / "OpenPptx.scpt", {.output = "0\n"}};
  FakeProgram close_{resources() / "ClosePptx.scpt", {.output = "0"}};
  FakeProgram quit_{resources() / "ClosePowerPoint.scpt", {.output = "0"}};
  PowerPointServices services_{resources()};
  quenth::testpeers::TempDirectory work_{"slidewright-work"};
  Slidewright plugin_{resources()};
};

TEST_F(RoadTest, RoadFollowsThePowerPointVersionAndThePack) {
  EXPECT_EQ(plugin_.SupportForPptxToPpt(), converter::kRoadPowerPoint);
  EXPECT_EQ(plugin_.CopyPptVer(), "14.0");
  powerPointVersion("11.5");
  EXPECT_EQ(plugin_.SupportForPptxToPpt(), converter::kRoadNone);
  services_.handlers[".pptx"] = {"/Applications/Open XML Converter.app"};
  services_.items["/Applications/Open XML Converter.app"] = {true, false, true};
  services_.info[{"/Applications/Open XML Converter.app", "CFBundleIdentifier"}] = "com.microsoft.OfficeConverter";
  EXPECT_EQ(plugin_.SupportForPptxToPpt(), converter::kRoadCompatibilityPack);
  services_.handlers.erase(".ppt");
  EXPECT_EQ(plugin_.SupportForPptxToPpt(), converter::kRoadNone);
  EXPECT_EQ(plugin_.CopyPptVer(), "0.0");
}

TEST_F(RoadTest, PowerPointRoadConvertsThroughItsScriptsAndQuitsWhatItStarted) {
  const fs::path source = work_.Path() / "My \"Deck\" $(x).pptx";
  ASSERT_TRUE(converter::testing::WritePptx(source));
  std::ofstream(work_.Path() / "SimpleName.pptx") << "in the way";
  std::wstring destination = (work_.Path() / "Result.ppt").wstring();
  EXPECT_EQ(plugin_.ConvertPPTXtoPPTPowerpoint(source.wstring(), destination), converter::kResultSuccess);
  EXPECT_TRUE(fs::exists(work_.Path() / "Result.ppt"));
  EXPECT_FALSE(fs::exists(work_.Path() / "SimpleName_1.pptx"));
  const std::string app = "Macintosh HD:Applications:Microsoft PowerPoint.app";
  const std::string copy = (work_.Path() / "SimpleName_1.pptx").string();
  EXPECT_EQ(runsOf("OpenPptx.scpt"), (std::vector<Args>{{app, copy}}));
  std::string outputHfs = (work_.Path() / "SimpleName_1.ppt").string().substr(1);
  for (char& c : outputHfs) c = c == '/' ? ':' : c;
  EXPECT_EQ(runsOf("Pptx2Ppt.scpt"), (std::vector<Args>{{app, copy, "Macintosh HD:" + outputHfs}}));
  EXPECT_EQ(close_.Runs(), (std::vector<Args>{{app, copy}}));
  EXPECT_EQ(quit_.Runs(), (std::vector<Args>{{app}}));
}

TEST_F(RoadTest, PowerPointThatWasRunningStaysAndFailuresMapToTheirResults) {
  services_.runningBefore = true;
  const fs::path source = work_.Path() / "deck.pptx";
  ASSERT_TRUE(converter::testing::WritePptx(source));
  std::wstring destination = (work_.Path() / "out.ppt").wstring();
  EXPECT_EQ(plugin_.ConvertPPTXtoPPTPowerpoint(source.wstring(), destination), converter::kResultSuccess);
  EXPECT_TRUE(quit_.Runs().empty());

  struct Case {
    std::string name;
    std::string bytes;
    int result;
  } cases[] = {{"missing.pptx", "", converter::kResultCouldNotOpenSource},
               {"text.pptx", "text", converter::kResultInvalidPptx},
               {"crypt.pptx", "\xD0\xCF", converter::kResultPasswordProtected}};
  for (const auto& c : cases) {
    if (!c.bytes.empty()) std::ofstream(work_.Path() / c.name, std::ios::binary) << c.bytes;
    std::wstring none;
    EXPECT_EQ(plugin_.ConvertPPTXtoPPTPowerpoint((work_.Path() / c.name).wstring(), none), c.result) << c.name;
    EXPECT_EQ(plugin_.ConvertPPTXtoPPTCompPack((work_.Path() / c.name).wstring(), none), c.result) << c.name;
  }
  ASSERT_TRUE(converter::testing::WritePptx(work_.Path() / "locked.pptx", "<p:modifyVerifier/>"));
  std::wstring none;
  EXPECT_EQ(plugin_.ConvertPPTXtoPPTPowerpoint((work_.Path() / "locked.pptx").wstring(), none),
            converter::kResultWeakPassword);
  // PowerPoint that does not come up: the open script's answer is the verdict.
  services_.neverRuns = true;
  FakeProgram failing(resources() / "OpenPptx.scpt", {.output = "kError_CouldNotOpenPowerpointApplication"});
  destination = (work_.Path() / "out2.ppt").wstring();
  EXPECT_EQ(plugin_.ConvertPPTXtoPPTPowerpoint(source.wstring(), destination), converter::kResultCouldNotOpenPowerPoint);
}

TEST_F(RoadTest, CompatibilityPackRunsItsToolInItsFolder) {
  const fs::path pack = work_.Path() / kPack;
  services_.handlers[".pptx"] = {pack.string()};
  services_.items[pack.string()] = {true, false, true};
  services_.info[{pack.string(), "CFBundleIdentifier"}] = "com.microsoft.OfficeConverter";
  fs::create_directories(pack / "Contents/SharedSupport");
  std::ofstream(pack / "Contents/SharedSupport/pptcnv")
      << "#!/bin/sh\npwd > \"$0.cwd\"\n{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } >> \"$0.args\"\n"
      << "out=\"/$(printf '%s' \"${4#*:}\" | tr ':/' '/:')\"\nprintf 'PPT' > \"$out\"\n";
  fs::permissions(pack / "Contents/SharedSupport/pptcnv", fs::perms::owner_all);
  const fs::path source = work_.Path() / "deck.pptx";
  ASSERT_TRUE(converter::testing::WritePptx(source));
  std::wstring destination = (work_.Path() / "out.ppt").wstring();
  EXPECT_EQ(plugin_.ConvertPPTXtoPPTCompPack(source.wstring(), destination), converter::kResultSuccess);
  EXPECT_TRUE(fs::exists(work_.Path() / "out.ppt"));
  const auto runs = FakeProgram::FromExisting(pack / "Contents/SharedSupport/pptcnv").Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], "../MacOS/Open XML Converter");
  EXPECT_EQ(runs[0][1], "-r");
  EXPECT_EQ(runs[0][2], source.string());
}

}  // namespace
